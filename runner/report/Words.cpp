/*
 * Turns the values of findings about comparisons and histories into English sentences. A verdict
 * or a glance line is a variant, opened with std::visit so that overload resolution picks the
 * Words for what it holds. Time findings with no told result go through WhyNotWords, both for a
 * single measure and for a verdict shared by several, so the two give the same reasons. The
 * history's functions also take the Series, because changes and events hold places in its vectors,
 * not file names. Nothing is kept between calls: each function builds its text from its arguments
 * alone.
 */
#include "Words.h"

#include "Lists.h"
#include "Printf.h"
#include "TimeText.h"
#include "Wording.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace runner {

using streamtest::Printf;

namespace {

using stats::Estimate;

// Milliseconds as microseconds with their sign: "+12.5", "\u22123.04",
// "+0.052".
std::string MicrosecondsText(double ms)
{
    // The sign is taken off here and put back as a character below, so that a minus is U+2212 and
    // a plus is written too. Decimals shrink as the value grows: 0.0125 ms is 12.5 µs and gives
    // "+12.5", while 0.000052 ms gives "+0.052". Zero counts as positive.
    const double us = std::abs(ms * 1000);
    return (ms < 0 ? "\u2212" : "+") + Printf(us >= 10 ? "%.1f" : us >= 1 ? "%.2f" : "%.3f", us);
}

// A difference of two failure rates with its interval. A comparison passes the level made from its
// alpha; a history's change passes none.
std::string PointsText(const Estimate& difference, const std::string& level = {})
{
    return WithInterval(Points(difference.value) + " points", Points(difference.low), Points(difference.high), level);
}

std::string Words(const MachineFinding& m)
{
    // Work and sleep are each optional, so the sentence gives one ratio or both, with the work
    // first.
    std::vector<std::string> how;
    if (m.work)
        how.push_back("its probe's work " + TimesText(*m.work));
    if (m.sleep)
        how.push_back("its probe's sleep " + TimesText(*m.sleep));
    return m.side + "'s machine was " + (m.slower ? "slower" : "faster") + " for this program: " + Joined(how, "; ");
}

std::string Words(const RateFinding& r)
{
    using Is = RateFinding::Is;
    // Leaves before any figure is formatted: with no pass on a side there is no rate to put in the
    // sentence, only the name of the side without one.
    if (r.is == Is::NoPasses)
        return "failure rate: cannot tell: " + r.without + " recorded no pass";
    const std::string figures = Percent(r.rate) + " against " + Percent(r.firstRate) + ": difference " +
                                PointsText(r.difference, LevelText(r.alpha));
    // The figures stand in the same order in each case, this side's rate before the first's, so
    // only the claim in front of them differs.
    switch (r.is) {
    case Is::MoreOften:
        return "failure rate: " + r.side + " fails more often than " + r.first + ", " + figures;
    case Is::LessOften:
        return "failure rate: " + r.side + " fails less often than " + r.first + ", " + figures;
    default:
        return "failure rate: not told apart, " + figures;
    }
}

std::string Words(const EndingFinding& e)
{
    // When both sides ended badly neither is the yardstick, so each gets its own account.
    // Otherwise the good side's ending is only added in parentheses.
    if (e.both)
        return "ending: " + e.bad + " " + e.badHow + " and " + e.good + " " + e.goodHow + ": " + e.bad + ": " +
               e.badBrief + "; " + e.good + ": " + e.goodBrief;
    return "ending: " + e.bad + " " + e.badHow + " where " + e.good + " did not: " + e.badBrief + " (" + e.good + ": " +
           e.goodBrief + ")";
}

// A side's time less the first's, in microseconds with its interval:
// "+0.294 µs (−0.196 to +2.71)".
std::string MicrosecondsApart(const TimeFinding& t)
{
    // A ratio less one, times the first side's time, is the difference in milliseconds. With
    // firstMs 0.002 and a ratio of 1.147 (0.902 to 2.355), 0.147 × 0.002 ms is +0.294 µs, and the
    // ends become −0.196 and +2.71.
    return WithInterval(MicrosecondsText((t.ratio.value - 1) * t.firstMs) + " \u00B5s",
                        MicrosecondsText((t.ratio.low - 1) * t.firstMs), MicrosecondsText((t.ratio.high - 1) * t.firstMs));
}

// "median" and "p99" as a sentence names them, one or several.
std::string QuantileWords(const std::string& quantile, bool several)
{
    // Only "median" is tested for; whatever else comes in is worded as the 99th percentile, so a
    // further quantile would need a case of its own.
    if (quantile == "median")
        return several ? "medians" : "median";
    return several ? "99th percentiles" : "99th percentile";
}

// How far an interval that cannot tell reaches: "holds both times within
// 5 % of A's and times beyond".
std::string StraddlesWords(const TimeFinding& t)
{
    // The band is named by the first side's time, the one the ratio is taken against: InMs decides
    // whether it is stated as an absolute time or as a share.
    return "holds both times within " + std::string(stats::NoiseBand::InMs(t.firstMs) ? "10 microseconds" : "5 %") +
           " of " + t.first + "'s and times beyond";
}

// Why a time cannot be told, of one measure or (shared) of several that
// give the same reason.
std::string WhyNotWords(const TimeFinding& t, bool shared)
{
    using Is = TimeFinding::Is;
    // Used by the two cases below where the number of verdicts raises what is needed. The meaning
    // of t.count goes with the case: here it is verdicts, under AllFailed calls, and under
    // FewBatches and CutShortBatches batches.
    const std::string among = " to be told among " + std::to_string(t.count) + " verdicts on times at once";
    switch (t.is) {
    case Is::Machine:
        return Words(t.machine);
    case Is::MadeNone:
        return t.who + " made no " + t.call + " call";
    case Is::NoPassRecorded:
        // It may have made many, and recorded none of them.
        return t.who + " recorded no pass";
    case Is::AllFailed:
        return "every " + t.call + " call of " + t.who + " failed (" + Plural(t.count, "call", "calls") + ")";
    case Is::ZeroTime:
        // A shared reason follows a subject that has already named the quantile and the calls, so
        // only "A's are 0 ms" is left to say; a single measure names its call and quantile here.
        return t.who + "'s " + (shared ? std::string("are") : t.call + " " + t.quantile + " is") +
               " 0 ms, of which no ratio is made";
    case Is::FewBatches:
        return t.who + "'s calls fall in " + Plural(t.count, "batch", "batches") + ", and a comparison needs " +
               std::to_string(t.needed) + " in each run (" + std::to_string(t.made) + " passes or more)";
    case Is::CutShortBatches:
        // Its batches were in the end record it never wrote: the cause is
        // that, not a number of passes it had.
        return t.who + " was cut short before its batches were written: its report's intervals hold at least " +
               Plural(t.made, "pass", "passes") + " in " + Plural(t.count, "batch", "batches") +
               ", and a comparison needs " + std::to_string(t.needed) + " in each run";
    case Is::RunWithoutInterval:
        return "a run of " + t.who + " has too few calls that worked for an interval of its " + t.quantile;
    case Is::TooFewBatchesAmong:
        return "too few batches" + among;
    case Is::TooFewCallsAmong:
        // "each" refers back to the calls in the shared subject. t.needed is the least number of
        // calls in each run, and t.made what the side named by t.who had.
        return (shared ? std::string("each") : "a " + QuantileWords(t.quantile, false)) + " needs at least " +
               std::to_string(t.needed) + " calls that worked in each run" + among + ", and " + t.who + " made " +
               std::to_string(t.made);
    // Reached by the findings that were told, such as Slower or Same, which have no reason to
    // give. Callers must word those themselves before asking here.
    default:
        return {};
    }
}

std::string Words(const TimeFinding& t)
{
    using Is = TimeFinding::Is;
    const std::string measure = t.measure + ": ";
    // A lambda, so that the ratio is formatted only in the cases that print it; the reasons that
    // made no ratio never touch it.
    const auto than = [&] { return t.side + " is " + TimesText(t.ratio, t.first); };
    switch (t.is) {
    case Is::Slower:
    case Is::Faster:
        return measure + than();
    case Is::Same:
        return measure + "the same within 5 %: " + than();
    case Is::SameMicroseconds:
        // Said in microseconds, which a ratio of such short times would
        // hide.
        return measure + "the same within 10 microseconds: " + t.side + " \u2212 " + t.first + " " +
               MicrosecondsApart(t);
    case Is::Straddles:
        return measure + "cannot tell: " + than() + ", an interval that " + StraddlesWords(t);
    default:
        return measure + "cannot tell: " + WhyNotWords(t, false);
    }
}

// "the medians of every call but DIO_StreamFrame", "the 99th percentiles
// of QueryDeviceInfo and DIO_StreamOpen".
std::string SubjectWords(const SharedVerdict& s)
{
    const std::string of = "the " + QuantileWords(s.quantile, true) + " of ";
    if (s.others.empty())
        return of + "every call";
    // Naming the exceptions is chosen only when they are at most two and fewer than the calls
    // meant. Five calls with two others give "every call but" those two; two calls with two
    // others, or seven with three, are listed by name.
    if (s.others.size() <= 2 && s.calls.size() > s.others.size())
        return of + "every call but " + Listed(s.others);
    return of + Listed(s.calls);
}

}  // namespace

std::string BriefWords(const TimeFinding& t)
{
    using Is = TimeFinding::Is;
    switch (t.is) {
    case Is::Slower:
    case Is::Faster:
        return TimesText(t.ratio);
    case Is::Same:
        return "the same within 5 %: " + TimesText(t.ratio);
    case Is::SameMicroseconds:
        return "the same within 10 microseconds: " + MicrosecondsApart(t);
    case Is::Straddles:
        return "cannot tell: " + TimesText(t.ratio);
    case Is::Machine:
        // Only the conclusion is given, without the probe's ratios that the full sentence carries.
        return "cannot tell: " + t.machine.side + "'s machine was " + (t.machine.slower ? "slower" : "faster") +
               " for this program";
    default:
        return "cannot tell";
    }
}

namespace {

// A ratio as a share of growth or of shrinking: "grew", "0.50 % (0.41 % to
// 0.59 %)".
std::pair<const char*, std::string> GrowthText(const Estimate& r)
{
    // A ratio of exactly 1 counts as shrinking, by 0 %.
    const bool grew = r.value > 1;
    const auto share = [&](double v) { return Percent(grew ? v - 1 : 1 - v); };
    // One less the ratio turns the order round, so the ends change places when shrinking: 0.98
    // (0.97 to 0.99) is a loss of 2 % (1 % to 3 %), whose low end comes from the ratio's high one.
    // A growth of 1.005 (1.0041 to 1.0059) keeps its order.
    return {grew ? "grew" : "shrank", WithInterval(share(r.value), share(grew ? r.low : r.high), share(grew ? r.high : r.low))};
}

std::string NightName(const Night& night)
{
    return night.file + " (" + LocalMinuteText(night.figures.start) + ")";
}

// Words a drift or a step. A drift's effect is a ratio per night and its total the ratio over the
// whole stretch; a step's effect is a ratio for a timed measure but a difference in points for the
// failure rate.
std::string ChangeText(const Change& c, const Series& series)
{
    // An unclear change is marked twice: "possible" in front and this margin behind, which names
    // the band the effect may still lie within.
    const std::string margin =
        c.clear ? std::string() : std::string(", not clearly beyond ") + (c.inMs ? "10 microseconds" : "5 %");
    if (c.kind == Change::Kind::Drift) {
        // The verb comes from the nightly effect alone and the total's own verb is dropped, so the
        // sentence holds only while both go the same way.
        const auto [how, aNight] = GrowthText(c.effect);
        return std::string(c.clear ? "" : "possible ") + "drift over " + series.nights[c.earliest].file + " to " +
               series.nights[c.latest].file + ": " + c.measure.Name() + " " + how + " " + aNight + " a night, " +
               GrowthText(c.total).second + " in all" + margin;
    }
    std::string what = c.measure.Name() + " ";
    if (c.measure.Timed())
        what += TimesText(c.effect);
    else
        what += Percent(c.before) + " \u2192 " + Percent(c.after) + ", " + PointsText(c.effect);
    // When the interval has closed on one night, the file is looked up by c.night, which relies on
    // that night lying between earliest and latest.
    const std::string place = c.earliest == c.latest
                                  ? series.nights[c.night].file
                                  : series.nights[c.earliest].file + " to " + series.nights[c.latest].file;
    return std::string(c.clear ? "" : "possible change ") + "from " + NightName(series.nights[c.night]) + " on: " +
           what + margin + "; its first night, at 95 %: " + place;
}

// At most so many nights are named in an event; the rest are counted.
constexpr std::size_t kNightsNamed = 10;

}  // namespace

std::string Words(const Verdict& verdict)
{
    // Each type the variant can hold needs a Words overload that can be found from here, or this
    // does not compile.
    return std::visit([](const auto& found) { return Words(found); }, verdict.found);
}

std::string Words(const SharedVerdict& shared)
{
    using Is = TimeFinding::Is;
    // One finding stands for all the measures, so only its kind and the values they share are
    // worded, and its ratio is left out. It must not be Slower or Faster: those would fall to the
    // default and read "cannot tell" with no reason after it.
    const TimeFinding& t = shared.reason;
    const std::string subject = SubjectWords(shared);
    switch (t.is) {
    case Is::Same:
        return subject + ": the same within 5 %";
    case Is::SameMicroseconds:
        return subject + ": the same within 10 microseconds";
    case Is::Straddles:
        return "cannot tell " + subject + ": each interval " + StraddlesWords(t);
    default:
        return "cannot tell " + subject + ": " + WhyNotWords(t, true);
    }
}

std::string Words(const GlanceLine& line)
{
    return std::visit([](const auto& said) { return Words(said); }, line.said);
}

std::string Words(const Note& note)
{
    switch (note.is) {
    case Note::Is::Busier:
        return note.side + "'s machine was busy " + Percent(note.busy) + " of the run against " + Percent(note.firstBusy) +
               " for " + note.first + " (stream-test's own share left out): a difference in time may come from the machine";
    case Note::Is::Machine:
        return Words(note.machine) + "; no time of " + note.side + " is told slower or faster than " + note.first + "'s";
    case Note::Is::NoProbe:
        // The cause in parentheses depends on cutShort, since a missing probe can come from a run
        // that stopped early as well as from an older report.
        return note.side + "'s report has no machine probe (" +
               (note.cutShort ? "it was cut short before its first interval was written" : "an earlier version") +
               "): a change of its machine cannot be told from one of the board";
    case Note::Is::FailedTimesIn:
        return note.side + "'s report is of an earlier version: its call times include failed calls'";
    case Note::Is::NoLoad:
        return note.side + "'s report does not say how busy its machine was";
    }
    return {};
}

std::string Words(const Change& change, const Series& series)
{
    std::string text = ChangeText(change, series);
    if (change.machine)
        text += "; the machine probe changed with it: the machine's, not the board's";
    // Tested for being empty first, so that a change with no setup change beside it does not end
    // in a bare "; ".
    const std::string setups = CameWithWords(change, series);
    if (!setups.empty())
        text += "; " + setups;
    return text;
}

std::string CameWithWords(const Change& change, const Series& series)
{
    std::vector<std::string> setups;
    // The entries are places in series.setupChanges, so the change must belong to this series. The
    // setup's own words say "that night", which is right only for the change's night; for another
    // night its file is put in front, so that the phrase refers to it.
    for (const std::size_t k : change.setups) {
        const SetupChange& setup = series.setupChanges[k];
        setups.push_back(setup.night == change.night ? Words(setup)
                                                     : "on " + series.nights[setup.night].file + ", " + Words(setup));
    }
    return Joined(setups, "; ");
}

std::string Words(const SetupChange& setup)
{
    std::vector<std::string> sentences;
    // Each part is wrapped in a setup change of its own, because BriefWords names only the first
    // part; this way every part gets the same phrase, followed by its old and new value.
    for (const SetupPart& part : setup.parts)
        sentences.push_back(BriefWords({setup.night, {part}, false}) + ": " + part.was + " \u2192 " + part.is);
    return Joined(sentences, "; ");
}

std::string BriefWords(const SetupChange& setup)
{
    // The test for no parts must come first, as front() on an empty vector is undefined.
    return setup.parts.empty() ? std::string() : "the " + setup.parts.front().name + " changed that night";
}

std::string NoChangeWords(const SetupChange& setup, const Series& series)
{
    if (setup.changeFound)
        return {};
    std::vector<std::string> names;
    for (const SetupPart& part : setup.parts)
        names.push_back(part.name + " " + part.is);
    return Joined(names, ", ") + " from " + series.nights[setup.night].file + ": no change found";
}

std::string Words(const TroubleEvent& event, const Series& series)
{
    std::vector<std::string> named;
    // With 13 nights the first ten are named and "3 more" closes the list; with exactly ten
    // nothing is added.
    for (std::size_t k = 0; k < event.nights.size() && k < kNightsNamed; ++k)
        named.push_back(series.nights[event.nights[k]].file);
    if (event.nights.size() > kNightsNamed)
        named.push_back(Plural(event.nights.size() - kNightsNamed, "more", "more"));
    return event.what + " on " + std::to_string(event.nights.size()) + " of " +
           Plural(series.nights.size(), "night", "nights") + ": " + Joined(named, ", ");
}

std::string OnsetWords(const TroubleEvent& event, const Series& series)
{
    if (!event.onset)
        return {};
    // Places count from zero, so the onset's place is also the number of nights before it: with 24
    // nights and an onset at 16, 8 nights run from it and 16 lie before. The sentence counts all
    // the event's nights as lying from the onset on, so none may come earlier.
    const std::size_t first = *event.onset;
    return event.what + " on " + std::to_string(event.nights.size()) + " of the " +
           Plural(series.nights.size() - first, "night", "nights") + " from " + series.nights[first].file +
           " on, on none of the " + std::to_string(first) + " before";
}

namespace {

std::string Times(std::size_t times)
{
    return times == 2 ? std::string("twice") : std::to_string(times) + " times";
}

}  // namespace

std::string Words(const GivenAgain& given)
{
    std::vector<std::string> others;
    for (const std::string& name : given.again) {
        // Leaves out the path itself and names already listed, keeping the order given. For path a
        // and again a, b, b the text is "a is given 4 times (also as b)": the count takes in every
        // repeat and adds one for the first.
        if (name != given.path && std::find(others.begin(), others.end(), name) == others.end())
            others.push_back(name);
    }
    return given.path + " is given " + Times(given.again.size() + 1) +
           (others.empty() ? std::string() : " (also as " + Joined(others, ", ") + ")") + ": counted once";
}

std::string Words(const SameRun& same)
{
    return same.copy + " holds the same run as " + same.counted + " (the same host, start and program): counted once";
}

std::string ComparedWithItselfWords(const std::string& first, const std::string& again, bool sameFile,
                                    bool sameSide)
{
    const std::string one = PathText(first, "standard input"), other = PathText(again, "standard input");
    // The names are compared as they were given, not as PathText shows them, to tell one name
    // given twice from two names of one file.
    const std::string what = sameFile ? (again == first ? one + " is given twice" : other + " is " + one + " again")
                                      : other + " holds the same run as " + one + " (the same host, start and program)";
    return what + (sameSide ? ": that counts one run twice among the runs of a side"
                            : ": that compares a run with itself, which is not a comparison of two nights");
}

std::string Words(const StandoutNight& standout, const Series& series)
{
    std::vector<std::string> said;
    for (const StandoutMeasure& m : standout.measures) {
        // FindStandouts has already taken timed values back from the logarithm, so they are
        // milliseconds here and must not be converted again. The failure rate is a share and goes
        // through Percent, which is why its unit is empty.
        const auto shown = [&](double v) { return m.measure.Timed() ? MsText(v) : Percent(v); };
        const std::string unit = m.measure.Timed() ? " ms" : "";
        // m.others counts only the nights of the same stretch that do not stand out in this
        // measure, so it can be well below the number of nights in the series.
        said.push_back(m.measure.Name() + " " + shown(m.value) + unit + " against " + shown(m.othersLow) + " to " +
                       shown(m.othersHigh) + unit + " on the other " + Plural(m.others, "night", "nights"));
    }
    std::string text = series.nights[standout.night].file + " stands out: " + Joined(said, "; ");
    if (standout.machine)
        text += "; the machine probe stood out with it: the machine's, not the board's";
    return text;
}

std::string LevelText(double alpha)
{
    std::string text = Printf("%.4f", 100 * (1 - alpha));
    // Trailing zeros go first, then a point left bare. Alpha 0.05 gives "95.0000", then "95.",
    // then "95"; 0.05 / 7 gives "99.2857" and loses nothing. The point stops the loop, so the zero
    // of "90.0000" before it is kept.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text + " %";
}

}  // namespace runner
