/*
 * Holds two fixed English texts, on how runs are compared and on how changes over nights are
 * found, and returns them as they stand. Nothing is computed here: the percentages, microseconds
 * and limits are part of the words, so a change to a test or a margin elsewhere needs its sentence
 * changed as well.
 */
#include "Methods.h"

namespace runner {

// Returns a string literal, which lives as long as the program; callers must neither free it nor
// write to it.
const char* ComparisonMethod()
{
    // The compiler joins these literals with nothing between them, so a line needs its closing
    // space. Two numbers to check the wording by: 95 % divided among five verdicts takes each at
    // 99 %, and the two margins meet at 200 microseconds, where 5 % is 10 microseconds; below that
    // the 10 microseconds are the wider, above it the 5 %.
    return "Each run is held against the first. Failure rates: each with its 95 % Wilson score interval; a "
           "difference is told when Newcombe's interval of the difference of the rates, at 95 % divided among the "
           "runs held against the first, leaves out no difference. Times: the medians and "
           "99th percentiles of the calls that worked. A run is cut into batches of neighbouring passes, and the "
           "share of its calls below each time has a standard error from how that share moved between batches, so "
           "that episodes of a busy machine within a run widen its intervals; a quantile's interval "
           "holds every time at which the run's share could be the quantile's, and never less than the exact "
           "binomial interval of independent calls. The verdicts on times are one family: each ratio's interval "
           "is taken at 95 % divided among them (Bonferroni), with the histograms' bins added as bounds; a measure "
           "whose runs hold too few calls or batches to be told at that level is left out of the family. A run is "
           "slower or faster when that interval lies wholly beyond 5 % and 10 microseconds either way, the same "
           "when it lies wholly within (said in microseconds where the 10 microseconds are the wider), and "
           "otherwise the comparison cannot tell. Where a run's machine probe (the program's own fixed work, and "
           "how late a short sleep woke) took measurably longer or shorter than the first run's, beyond 5 %, no "
           "time of it is told slower or faster. With several runs a side, a side's failures are pooled and its "
           "time is the mean of its runs' logarithms, with the error of how its runs differ. One run a side "
           "assumes that a run is long beside the episodes of its machine, and cannot see what changed for the "
           "board between runs and held for the whole of one.";
}

const char* HistoryMethod()
{
    // The sharing among tests of odd nights is the one StepDown in Outliers.cpp works out: its
    // error rate is divided by the most steps times the nights still in. By this text's numbers,
    // 20 nights allow 5 steps, and the first is tested at 0.05 / (5 * 20) = 0.0005. The limit of
    // three nights a side means that a series needs six before a split can be tested.
    return "The runs are ordered by their start and kept in series by host and board; each measure (the failure "
           "rate, each call's median and 99th percentile of the calls that worked) is one value a night, and the "
           "nights are the replicates, so that what moves from night to night is the noise a change must stand out "
           "of. Each measure has its tests, and they share 0.05 with the other measures' (Bonferroni). A time "
           "drifts when the straight line through its nights has a slope its test tells from none and fits them "
           "better than any one step does; the drift is given a night and over all the nights. Otherwise, of every "
           "split of the nights into before and after (three or more on each side) the one that stands out most is "
           "tested: times by Welch's t on their logarithms, failure rates by the nights' counts pooled on each side, "
           "so that each night weighs by its passes, with their spread between nights beyond chance added. A "
           "significant split is a change when its interval lies wholly beyond 5 % and 10 microseconds (for a rate, "
           "wholly beyond no difference), and a possible change when it reaches across that margin; then the nights "
           "before and after are searched the same way. A change's interval is the one it was told at; the nights it "
           "could have come from are those whose split fits nearly as well as the best (95 %). A night stands out when "
           "its failure rate, a call's median or the machine probe lies far outside the other nights' between the "
           "steps found: the night farthest from the rest is held against them (times by Student's t of a new value "
           "against a sample, on their logarithms; failures by Fisher's exact test against the rest pooled, their "
           "spread beyond chance taken in), then the next farthest of those left, up to a quarter of the nights, each "
           "at 0.05 shared among all such tests of the series, so that two odd nights cannot hide each other; a "
           "time stands out only where the night's own 95 % interval (from its batches, or its probes) lies wholly "
           "beyond 5 % and 10 microseconds of the rest. Nothing is random: the same reports "
           "give the same changes.";
}

}  // namespace runner
