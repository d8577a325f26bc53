// The writers every output shares: a ratio of times, a value with its
// interval, a file that cannot be written.
#include "Wording.h"

#include <gtest/gtest.h>

using runner::stats::Estimate;

// A ratio is said in its own direction, both ends of its interval too, with
// three decimals near one and wherever two would show its ends alike.
TEST(Wording, WritesARatioOfTimesOneWay)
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
             Case{{1.44, 0.93, 2.21}, "", "1.44 times slower (0.93 to 2.21)"},
         }) {
        EXPECT_EQ(runner::TimesText(c.ratio, c.than), c.says);
    }
}

TEST(Wording, WritesAValueWithItsIntervalAndAFileErrorOneWay)
{
    EXPECT_EQ(runner::WithInterval("+5.00 points", "+2.53", "+7.84", "95 %"), "+5.00 points (95 % +2.53 to +7.84)");
    EXPECT_EQ(runner::WithInterval("1.00 %", "0.390 %", "2.54 %"), "1.00 % (0.390 % to 2.54 %)");
    EXPECT_EQ(runner::CannotWrite("page", "soak.html", "No space left on device"),
              "cannot write the page to 'soak.html': No space left on device");
    EXPECT_EQ(runner::CannotWrite("summary", "-", "Broken pipe"), "cannot write the summary to standard output: Broken pipe");
    EXPECT_EQ(runner::PathText("-", "from standard input"), "from standard input");
}
