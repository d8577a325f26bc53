// What the console shows of the passes: the first pass's log as it happens
// (every pass's with --verbose), the logs of the first failing passes of
// each kind, and each printed pass's call times.
#pragma once

#include "Console.h"
#include "FailureKinds.h"
#include "Options.h"
#include "PassRecorder.h"
#include "StreamTestPass.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace runner {

/// A pass's lines, kept until it is known whether they are to be recorded
/// or printed, and printed as they come for a pass that is shown live. The
/// strings are reused from pass to pass, so that keeping them costs no
/// allocation once they are there. A watchdog's thread may read them while
/// the pass writes: a line is written before it is counted, and the lock
/// is taken only where a counted line may change or move (a new pass, a
/// cleared log, more lines than ever), so that a pass's lines cost no lock.
class PassLog final : public streamtest::Log {
public:
    void Start(Console* live);
    void Clear() override;
    void Append(std::u16string_view line) override;
    std::vector<std::u16string> Lines() const;
    std::vector<std::string> Utf8Lines() const;

private:
    mutable std::mutex mutex_;
    Console* live_ = nullptr;  // the writing thread's own
    std::vector<std::u16string> lines_;
    std::atomic<std::size_t> count_{0};
};

class PassPrinter {
public:
    PassPrinter(const Options& options, Console& console) : options_(options), console_(console) {}

    /// Before pass number: the log it writes to, shown as it goes for a
    /// pass shown live (after its heading).
    PassLog& Start(std::uint64_t number);
    /// After it: a failing pass's log, for the first passes of the first
    /// ways of failing, and with --timings the call times of a printed pass.
    void Ended(const PassResult& pass, const FailureKinds::Way& way);
    const PassLog& Log() const { return log_; }

private:
    void PrintTimings(const records::PassRecord& pass);

    const Options& options_;
    Console& console_;
    PassLog log_;
    bool live_ = false;
    bool toldOfOtherWays_ = false;
};

}  // namespace runner
