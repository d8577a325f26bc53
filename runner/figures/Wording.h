// Each fact that more than one output states, worded once: the console's
// summary, the report command, the comparison and the pages lay these texts
// out, and none words the fact itself.
#pragma once

#include "RunFigures.h"
#include "Statistics.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace runner {

/// "1 pass", "3 passes".
std::string Plural(std::uint64_t n, const char* one, const char* many);

/// A count that is a lower bound when lowerBound: "at least 143 passes";
/// otherwise as Plural.
std::string AtLeast(bool lowerBound, std::uint64_t n, const char* one, const char* many);

/// A run's passes, "at least" for a report cut short: "at least 143
/// passes", "500 passes"; "no passes" for none.
std::string PassesText(const RunFigures& figures);

/// "pass 5", "passes 5 to 9".
std::string PassRange(std::uint64_t first, std::uint64_t last);

/// A fraction as a percentage with three significant digits: "1.00 %",
/// "0.100 %", "12.5 %".
std::string Percent(double fraction);

/// A difference of two shares in percentage points, with its sign:
/// "+15.0", "\u22120.250", "+1.23".
std::string Points(double difference);

/// A value with its interval, each already worded: "+0.250 points (95 %
/// \u22121.26 to +0.019)", or without a level "1.50 % (1.20 % to 1.80 %)".
std::string WithInterval(const std::string& value, const std::string& low, const std::string& high,
                         const std::string& level = {});

/// A failure rate with its interval at 95 %: "0.200 % (95 % 0.035 % to
/// 1.12 %)"; "no passes" without one.
std::string FailureRateText(const std::optional<stats::Estimate>& rate);

/// A ratio of times as slower or faster, with its interval, both ends in
/// the ratio's own direction: "1.31 times slower than A (1.29 to 1.33)",
/// "1.016 times faster (1.000 to 1.033)" (three decimals within a tenth
/// of one, or where two would show the interval's ends alike); than is
/// left out when empty.
std::string TimesText(const stats::Estimate& ratio, const std::string& than = {});

/// A file named for the console: "'night01.jsonl'", and "-" as "standard
/// output" (or, for reading, as named).
std::string PathText(const std::string& path, const char* dash = "standard output");

/// "DIO_ConfigureEx returned non-zero in 10 of 10 passes (not checked)":
/// the pass never checks the configuration's result, so this is all that
/// is said of it. None when the figures do not hold it (a report of an
/// earlier version) or the call was never made.
std::optional<std::string> ConfigureResultsText(const RunFigures& figures);

/// "the simulated library refused its scenario: TRESKO_SIM entry 'fial=1':
/// unknown key", of what it found wrong.
std::string RefusedScenarioText(const std::string& why);

/// "cannot write the page to 'soak.html': No space left on device".
std::string CannotWrite(const std::string& what, const std::string& path, const std::string& why);

/// Milliseconds with four significant digits below one, never in exponent
/// form: "2.131", "0.0007766", "0".
std::string MsText(double ms);

/// The driver a run loaded: "C:\Drivers\TRESKO.dll, version 2.1.0.7,
/// 271872 bytes, SHA-256 …" (without a version when it has none).
std::string DriverText(const DriverFacts& driver);

/// The driver in brief, as runs are told apart by it: "2.1.0.7, SHA-256
/// 0123456789ab…", "no version, SHA-256 …", "not recorded".
std::string DriverBrief(const std::optional<DriverFacts>& driver);

/// The board as the log names it: "[0] 800E: PX-4471".
std::string BoardText(const BoardFacts& board);

/// The board, or that there is none: "[0] 800E: PX-4471", "none identified".
std::string BoardBrief(const std::optional<BoardFacts>& board);

/// The program that ran: "stream-test 1.0.0.0 (commit 0123456789ab)".
std::string ProgramText(const std::string& program, const Setup& setup);

/// The machine: "bench-7, Windows 10.0 (build 19045)"; empty when neither
/// is known.
std::string MachineText(const Setup& setup);

/// The processor: "Intel(R) Core(TM) i5-8500, 6 logical cores", "not
/// recorded".
std::string ProcessorText(const Setup& setup);

/// A call that did not return: "DIO_StreamOpen did not return within 3 s in
/// pass 50".
std::string HangText(const Ending& ending);

/// A crash: "DIO_StreamFrame crashed in pass 5", "a thread of the library
/// crashed during pass 5".
std::string CrashText(const Ending& ending);

/// What a hang or a crash made of the pass under way, as the text of its
/// failure: "did not return within 3 s", "crashed: segmentation fault",
/// "a thread of the library crashed: access violation".
std::string EndingFailureText(const Ending& ending);

/// The longest run of OK passes: "220 (passes 211 to 430)", with "or more"
/// when a report cut short ends in it; "none".
std::string LongestOkRunText(const RunFigures& figures);

/// A text with its first letter in upper case, to start a sentence.
std::string Sentence(std::string text);

}  // namespace runner
