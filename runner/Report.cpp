/*
 * Writes a run as a single JSON object, piece by piece. Begin writes the first members and leaves
 * the passes array open, AddPass appends one entry, and Finish closes the array and adds the
 * remaining members. They must be called in that order, and the text is complete JSON only after
 * Finish. The pieces share the open file and a flag that tells whether a comma is due.
 */
#include "Report.h"

#include "Text.h"
#include "TimeText.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef STREAMTEST_VERSION
#define STREAMTEST_VERSION "unknown"
#endif

namespace runner {

namespace {

using json = nlohmann::ordered_json;

// Any name the board gives is valid UTF-8 by the time it is here; should a
// byte slip through, it is replaced rather than the report lost.
std::string Dump(const json& value, int indent = -1)
{
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string Key(const char* key)
{
    return "  " + Dump(key) + ": ";
}

const char* OutcomeText(const PassRecord& pass)
{
    if (!pass.outcome)
        return "out of memory";
    switch (*pass.outcome) {
    case streamtest::PassOutcome::CompletedOk:
        return "ok";
    case streamtest::PassOutcome::CompletedWithErrors:
        return "failed";
    case streamtest::PassOutcome::NoDevice:
        return "no board";
    case streamtest::PassOutcome::WrongModel:
        return "another model";
    }
    return "failed";
}

std::FILE* OpenForWriting(const std::string& utf8Path)
{
#ifdef _WIN32
    // The first conversion only measures. The length passed in leaves out the terminator, so n
    // does too, and the wide string brings its own.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()), wide.data(), n);
    return _wfopen(wide.c_str(), L"wb");
#else
    return std::fopen(utf8Path.c_str(), "wb");
#endif
}

}  // namespace

std::optional<Report> Report::Open(const std::string& path)
{
    // Standard output belongs to the whole process, so the closer flushes it and leaves it open.
    if (path == "-")
        return Report(std::unique_ptr<std::FILE, Closer>(stdout, Closer{false}));
    std::FILE* file = path.empty() ? nullptr : OpenForWriting(path);
    if (!file)
        return std::nullopt;
    return Report(std::unique_ptr<std::FILE, Closer>(file, Closer{true}));
}

void Report::Write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), file_.get());
    // Flushed after each piece, so that a process that dies later does not take buffered passes
    // with it.
    std::fflush(file_.get());
}

void Report::Begin(const Options& options, std::chrono::system_clock::time_point start)
{
    // An absent count is null, which keeps it apart from 0, a run until stopped; a duration of
    // 1500 ms is written as 1.5.
    const json optionsJson = {
        {"count", options.count ? json(*options.count) : json(nullptr)},
        {"duration_seconds", options.duration ? json(static_cast<double>(options.duration->count()) / 1e3)
                                              : json(nullptr)},
        {"fail_fast", options.failFast},
        {"verbose", options.verbose},
        {"timings", options.timings},
    };
    Write("{\n" + Key("program") + Dump("stream-test") + ",\n" + Key("version") + Dump(STREAMTEST_VERSION) + ",\n" +
          Key("options") + Dump(optionsJson) + ",\n" + Key("start") + Dump(UtcTimeText(start)) + ",\n" +
          Key("passes") + "[");
}

void Report::AddPass(const PassRecord& pass)
{
    json calls = json::array();
    // Entries follow the order of kFunctions, and calls not made are left out.
    for (const tresko::Function function : tresko::kFunctions) {
        const CallRecord& call = pass.Call(function);
        if (call.made) {
            calls.push_back({{"call", tresko::Name(function)},
                             {"result", call.result},
                             {"ms", std::chrono::duration<double, std::milli>(call.time).count()}});
        }
    }
    const json entry = {
        {"pass", pass.number},
        {"start", UtcTimeText(pass.start)},
        {"outcome", OutcomeText(pass)},
        {"calls", calls},
    };
    // The comma goes before an entry, not after it, so the array never ends in one.
    Write(std::string(firstPass_ ? "\n    " : ",\n    ") + Dump(entry));
    firstPass_ = false;
}

void Report::Finish(const Summary& summary, std::chrono::system_clock::time_point end, int exitStatus)
{
    json board = nullptr;
    if (const auto& b = summary.Board()) {
        board = {{"index", b->index}, {"product_id", streamtest::ProductIdText(b->productId)}, {"name", streamtest::Utf16ToUtf8(b->name)}};
    }
    // Without any pass the bracket closes on the line that opened it, giving [].
    Write(std::string(firstPass_ ? "" : "\n  ") + "],\n" + Key("end") + Dump(UtcTimeText(end)) + ",\n" +
          Key("interrupted") + Dump(summary.Stopped() == StopReason::Interrupted) + ",\n" + Key("exit_status") +
          Dump(exitStatus) + ",\n" + Key("board") + Dump(board) + ",\n" + Key("summary") + Dump(summary.Json()) +
          "\n}\n");
}

}  // namespace runner
