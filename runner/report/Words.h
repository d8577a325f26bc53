// The sentences of what a comparison or a history found, each made here
// from its finding's values and nowhere else: the console, the pages, the
// charts' tips and the history's JSON all take their words from these.
#pragma once

#include "Findings.h"
#include "History.h"

#include <string>

namespace runner {

/// "DIO_StreamFrame median: B is 1.31 times slower than A (1.29 to
/// 1.33)", "failure rate: not told apart, …".
std::string Words(const Verdict& verdict);

/// A verdict on a time in brief, as the comparison's table gives it beside
/// the runs' times, in the verdict's own words and figures: "1.31 times
/// slower (1.29 to 1.33)", "the same within 10 microseconds: +0.294 µs
/// (−0.196 to +2.71)", "cannot tell: 1.76 times slower (0.16 to 18.95)",
/// "cannot tell".
std::string BriefWords(const TimeFinding& time);

/// Several measures' verdicts that give one reason: "the medians of every
/// call but DIO_StreamFrame: the same within 10 microseconds", "cannot tell
/// the 99th percentiles of every call but DIO_StreamFrame: each needs at
/// least 757 calls that worked in each run …".
std::string Words(const SharedVerdict& shared);

/// A verdict's line as a person reads it first: its verdict's words, or
/// the reason its verdicts share.
std::string Words(const GlanceLine& line);

/// "B's report has no machine probe (an earlier version): …".
std::string Words(const Note& note);

/// "from night09.jsonl (2026-03-02 22:00 +01:00) on: DIO_StreamFrame
/// median 1.30 times slower (1.26 to 1.34); its first night, at 95 %:
/// night09.jsonl", with what came with it.
std::string Words(const Change& change, const Series& series);

/// The setup changes that came with a change: "the driver changed that
/// night: 2.1.0 → 2.2.0; on night10.jsonl, the system changed …"; empty
/// when none did.
std::string CameWithWords(const Change& change, const Series& series);

/// "the driver changed that night: 2.1.0 → 2.2.0; the system changed that
/// night: …".
std::string Words(const SetupChange& setup);

/// "the driver changed that night", of its first part, for a chart's mark.
std::string BriefWords(const SetupChange& setup);

/// "driver 2.2.0 from night20.jsonl: no change found"; empty where a change
/// was found with it.
std::string NoChangeWords(const SetupChange& setup, const Series& series);

/// "DIO_StreamFrame crashed on 2 of 24 nights: night12.jsonl,
/// night19.jsonl".
std::string Words(const TroubleEvent& event, const Series& series);

/// "DIO_StreamFrame crashed on 5 of the 8 nights from night17.jsonl on, on
/// none of the 16 before"; empty without an onset.
std::string OnsetWords(const TroubleEvent& event, const Series& series);

/// "nights/night01.jsonl is given twice: counted once".
std::string Words(const GivenAgain& given);

/// "copy/night01.jsonl holds the same run as nights/night01.jsonl (the same
/// host, start and program): counted once".
std::string Words(const SameRun& same);

/// Why a comparison refuses a run given twice, at first and again (the
/// same file when sameFile, else another holding its run), on one side of
/// the comparison or on two.
std::string ComparedWithItselfWords(const std::string& first, const std::string& again, bool sameFile,
                                    bool sameSide);
/// "night07.jsonl stands out: failure rate 10.7 % against 0.300 % to
/// 1.10 % on the other 11 nights; DIO_StreamFrame median 29.40 ms against
/// 19.97 to 20.05 ms on the other 11 nights".
std::string Words(const StandoutNight& standout, const Series& series);

/// An error rate as the level of its interval: "95 %", "99.2857 %".
std::string LevelText(double alpha);

}  // namespace runner
