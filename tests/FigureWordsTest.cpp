// The writers every output shares: a ratio of times, a value with its
// interval, a file that cannot be written.
#include "FigureWords.h"
#include "FindingWords.h"
#include "Lists.h"

#include <gtest/gtest.h>

using runner::stats::Estimate;

// A ratio is said in its own direction, both ends of its interval too, with
// three decimals near one and wherever two would show its ends alike.
TEST(FigureWords, WritesARatioOfTimesOneWay)
{
    struct Case {
        Estimate ratio;
        const char* than;
        const char* says;
    };
    for (const Case& c : {
             Case{{1.31, 1.29, 1.33}, "A", "1.31 times slower than A (1.29 to 1.33)"},
             Case{{1 / 1.31, 1 / 1.33, 1 / 1.29}, "A", "1.31 times faster than A (1.29 to 1.33)"},
             Case{{0.995, 0.989, 1.001}, "A", "1.005 times faster than A (0.999 to 1.011)"},
             Case{{1.3, 1.297, 1.303}, "", "1.300 times slower (1.297 to 1.303)"},
             Case{{1.1, 1.05, 1.15}, "", "1.10 times slower (1.05 to 1.15)"},
             Case{{1.0, 0.99, 1.01}, "A", "1.000 times slower than A (0.990 to 1.010)"},
             Case{{1.099, 1.05, 1.15}, "", "1.099 times slower (1.050 to 1.150)"},
             Case{{1.44, 0.93, 2.21}, "", "1.44 times slower (0.93 to 2.21)"},
         }) {
        EXPECT_EQ(runner::TimesText(c.ratio, c.than), c.says);
    }
}

TEST(FigureWords, WritesAValueWithItsIntervalAndAFileErrorOneWay)
{
    EXPECT_EQ(runner::WithInterval("+5.00 points", "+2.53", "+7.84", "95 %"), "+5.00 points (95 % +2.53 to +7.84)");
    EXPECT_EQ(runner::WithInterval("1.00 %", "0.390 %", "2.54 %"), "1.00 % (0.390 % to 2.54 %)");
    EXPECT_EQ(runner::CannotWrite("page", "soak.html", "No space left on device"),
              "cannot write the page to 'soak.html': No space left on device");
    EXPECT_EQ(runner::CannotWrite("summary", "-", "Broken pipe"), "cannot write the summary to standard output: Broken pipe");
    EXPECT_EQ(runner::PathText("-", "from standard input"), "from standard input");
}

// Each kind of finding has its sentence, made from its values alone.
TEST(FindingWords, SayEachKindOfFindingFromItsValues)
{
    using F = runner::TimeFinding;
    const auto time = [](F::Found is) {
        runner::TimeFinding t;
        t.is = std::move(is);
        t.measure = "DIO_StreamFrame median";
        t.call = "DIO_StreamFrame";
        t.quantile = "median";
        t.side = "B";
        t.first = "A";
        return t;
    };
    const auto told = [](Estimate ratio, double firstMs = 2) { return F::Ratio{ratio, firstMs}; };
    runner::TimeFinding machine =
        time(F::Machine{told({1.3, 1.2, 1.4}), {"B", true, Estimate{1.29, 1.26, 1.32}, std::nullopt}});
    runner::TimeFinding few = time(F::TooFewCallsAmong{"A", 831, 14, 300});
    few.quantile = "p99";
    few.measure = "DIO_StreamFrame p99";
    runner::RateFinding rate{"B", "A", runner::RateFinding::MoreOften{{0.06, 0.01, {0.05, 0.0253, 0.0784}, 0.05}}};
    struct Case {
        runner::Verdict verdict;
        const char* says;
    };
    using Kind = runner::Verdict::Kind;
    for (const Case& c : {
             Case{{Kind::Higher, time(F::Slower{told({1.31, 1.29, 1.33})})},
                  "DIO_StreamFrame median: B is 1.31 times slower than A (1.29 to 1.33)"},
             Case{{Kind::Same, time(F::Same{told({0.995, 0.989, 1.001})})},
                  "DIO_StreamFrame median: the same within 5 %: B is 1.005 times faster than A (0.999 to 1.011)"},
             Case{{Kind::Same, time(F::SameMicroseconds{told({1.01, 0.99, 1.02}, 0.5)})},
                  "DIO_StreamFrame median: the same within 10 microseconds: B \u2212 A +5.00 \u00B5s (\u22125.00 to +10.0)"},
             Case{{Kind::Same, time(F::SameMicroseconds{told({1.5, 1.2, 6.0}, 0.002)})},
                  "DIO_StreamFrame median: the same within 10 microseconds: B \u2212 A +1.00 \u00B5s (+0.400 to +10.0)"},
             // Medians alike to the nanosecond: no difference, said as none.
             Case{{Kind::Same, time(F::SameMicroseconds{told({1.0, 0.99, 1.01}, 0.5)})},
                  "DIO_StreamFrame median: the same within 10 microseconds: B \u2212 A +0.000 \u00B5s (\u22125.00 to +5.00)"},
             Case{{Kind::CannotTell, time(F::Straddles{told({1.44, 0.93, 2.21})})},
                  "DIO_StreamFrame median: cannot tell: B is 1.44 times slower than A (0.93 to 2.21), an interval that "
                  "holds both times within 5 % of A's and times beyond"},
             // A time whose margin is the 10 microseconds, in microseconds:
             // its interval reaches to no time at all.
             Case{{Kind::CannotTell, time(F::Straddles{told({0.1, 0.001, 1.2}, 0.065)})},
                  "DIO_StreamFrame median: cannot tell: B \u2212 A \u221258.5 \u00B5s (\u221264.9 to +13.0), an interval "
                  "that holds both times within 10 microseconds of A's and times beyond"},
             Case{{Kind::Higher, time(F::Slower{told({10, 8, 12}, 0.006)})},
                  "DIO_StreamFrame median: B is 10.00 times slower than A: B \u2212 A +54.0 \u00B5s (+42.0 to +66.0)"},
             Case{{Kind::CannotTell, machine},
                  "DIO_StreamFrame median: cannot tell: B's machine was slower for this program: its probe's work 1.29 "
                  "times slower (1.26 to 1.32)"},
             Case{{Kind::CannotTell, few},
                  "DIO_StreamFrame p99: cannot tell: a 99th percentile needs at least 831 calls that worked in each run "
                  "to be told among 14 verdicts on times at once, and A made 300"},
             Case{{Kind::Higher, rate},
                  "failure rate: B fails more often than A, 6.00 % against 1.00 %: difference +5.00 points (95 % +2.53 to "
                  "+7.84)"},
         }) {
        EXPECT_EQ(runner::Words(c.verdict), c.says);
        // Only a time told slower or faster tells times apart.
        const auto* t = std::get_if<runner::TimeFinding>(&c.verdict.found);
        EXPECT_EQ(runner::TimesApart(c.verdict) != nullptr, t && t->Is<F::Slower>()) << c.says;
    }
    EXPECT_TRUE(runner::TimesApart({Kind::Lower, time(F::Faster{told({0.7, 0.6, 0.8})})}));
}

// The explanations are wrapped to their width: a word that fits with its
// space stays on the line, one that would reach a character beyond goes to
// the next, after the indent.
TEST(Wrapping, KeepsEveryLineWithinItsWidth)
{
    const struct {
        std::string_view words;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcde", {"how: abcde"}},
        {"abcdef", {"how:", "  abcdef"}},
        {"ab cd efghijkl", {"how: ab cd", "  efghijkl"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner::Wrapped("how:", c.words, 10, " "), c.lines) << c.words;
}
