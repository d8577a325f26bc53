// The report's file: records written one a line as they come, each flushed,
// so that whatever ends the run, a reader finds everything recorded up to
// its last whole line.
#pragma once

#include "Files.h"
#include "Records.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace runner {

class ReportWriter {
public:
    /// Opens the report's file ("-": standard output); nothing when it
    /// cannot be written, with the reason in error.
    static std::optional<ReportWriter> Open(const std::string& path, std::string& error);

    /// Writes one record's line. A record that cannot be written is
    /// counted, not thrown: the run goes on to its end, and tells of it
    /// then.
    template <typename Kind>
    void Write(const Kind& record)
    {
        WritePieces([&record](const records::LinePieces& put) { records::WriteLine(record, put); });
    }

    const std::string& Path() const { return path_; }
    /// Why the report could not be written, if it could not.
    const std::optional<std::string>& Error() const { return error_; }

private:
    ReportWriter(std::string path, std::FILE* file, UniqueFile owned);
    void WritePieces(const std::function<void(const records::LinePieces&)>& write);

    std::string path_;
    std::FILE* file_;
    UniqueFile owned_;  // empty for standard output
    std::optional<std::string> error_;
};

}  // namespace runner
