/*
 * Checks a countdown that stores only its end time and is handed the current time on each call, so
 * the tests need no real clock.
 */
#include "KettlewingKit/Present/BreakTimer.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(BreakTimer, clockTextRoundsSecondsUp)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding comes before the split into fields: 59.01 becomes 60 and shows as 1:00, and 3599.2
    // reaches the hour form. Infinity is held at 1,000,000,000 seconds, which is 277777:46:40.
    const Case cases[] = {
        {600, "10:00"},
        {3600, "1:00:00"},
        {3599.2, "1:00:00"},
        {59.01, "1:00"},
        {0, "0:00"},
        {61, "1:01"},
        {0.2, "0:01"},
        {3599, "59:59"},
        {3661, "1:01:01"},
        {-5, "0:00"},
        {240 * 60, "4:00:00"},
        {36000, "10:00:00"},
        {std::numeric_limits<double>::infinity(), "277777:46:40"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BreakTimer::clock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(BreakTimer, remainingNeverGoesBelowZero)
{
    const BreakTimer t = BreakTimer::starting(10, 1000);
    EXPECT_EQ(t.ends, 1600);
    EXPECT_EQ(t.remaining(1000), 600);
    EXPECT_EQ(t.remaining(2000), 0);
    EXPECT_FALSE(t.finished(1599.9));
    EXPECT_TRUE(t.finished(1600));
}

TEST(BreakTimer, adjustKeepsAtLeastAMinute)
{
    struct Case {
        double left, minutes, leftAfter;
    };
    // With 30 seconds left, taking a minute away gives 60, not -30. A timer 100 seconds past its
    // end also comes back with 60.
    const Case cases[] = {
        {600, -1, 540}, {30, -1, 60}, {30, 1, 90}, {0, 1, 60}, {-100, 1, 60}, {600, 1, 660},
    };
    const double now = 5000;
    for (const Case& c : cases) {
        BreakTimer t{now + c.left};
        t.adjust(c.minutes, now);
        EXPECT_DOUBLE_EQ(t.remaining(now), c.leftAfter) << c.left << " " << c.minutes;
    }
}

} // namespace
