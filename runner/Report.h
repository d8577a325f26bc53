// The JSON report of a run: the program, the options, the board, start and
// end, one entry per pass (written as each pass ends, so that the passes so
// far are kept whatever happens later) and the summary.
#pragma once

#include "Options.h"
#include "PassRecord.h"
#include "Summary.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace runner {

class Report {
public:
    /// Opens the report's file ("-": standard output); nothing when it
    /// cannot be written.
    static std::optional<Report> Open(const std::string& path);

    void Begin(const Options& options, std::chrono::system_clock::time_point start);
    void AddPass(const PassRecord& pass);
    void Finish(const Summary& summary, std::chrono::system_clock::time_point end, int exitStatus);

    struct Closer {
        bool owned;
        void operator()(std::FILE* file) const
        {
            if (owned)
                std::fclose(file);
            else
                std::fflush(file);
        }
    };
    explicit Report(std::unique_ptr<std::FILE, Closer> file) : file_(std::move(file)) {}

private:
    void Write(const std::string& text);

    std::unique_ptr<std::FILE, Closer> file_;
    bool firstPass_ = true;
};

}  // namespace runner
