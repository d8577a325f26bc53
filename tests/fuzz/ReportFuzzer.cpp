// Fuzzes the reading of a report, which is outside input: whatever the
// bytes, reading either gives a run's story or refuses with a ReportError,
// and a story read gives a summary, a page and a comparison with itself. Anything else (another
// exception, a crash, memory beyond the fuzzer's limit, a hang) is a fault.
#include "Comparison.h"
#include "Console.h"
#include "HtmlPage.h"
#include "ReportReader.h"
#include "SummaryText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::FILE* Nowhere()
{
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    return nowhere;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    // Small pieces, so that lines fall across reads.
    const auto source = [&](char* buffer, std::size_t room) {
        const std::size_t n = std::min({room, size - at, std::size_t{97}});
        std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    };
    try {
        (void)runner::ReadReport(source, runner::Reading::Figures);
    } catch (const runner::ReportError&) {
    }
    at = 0;
    try {
        const runner::RunStory story = *runner::ReadReport(source);
        runner::Console console(Nowhere(), Nowhere());
        runner::PrintSummary(console, story.figures);
        const std::string page = runner::RenderPage(story);
        if (page.find("</html>") == std::string::npos)
            __builtin_trap();
        // The run held against itself: whatever its figures, verdicts.
        const runner::Comparison comparison = runner::Compare({story, story}, {"a", "b"});
        runner::PrintComparison(console, comparison);
        if (runner::RenderComparisonPage(comparison).find("</html>") == std::string::npos)
            __builtin_trap();
    } catch (const runner::ReportError&) {
    }
    return 0;
}
