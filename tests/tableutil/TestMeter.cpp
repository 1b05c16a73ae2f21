/*
 * Checks how TMeter turns progress into a whole percentage, when it asks for a repaint, and which
 * minimum and maximum values it rejects.
 */
#include <Meter.h>
#include <Tu.h>

#include <gtest/gtest.h>

TEST(Meter, PercentageIsTruncatedClampedAndZeroForAnEmptyRange)
{
    // The percentage is truncated, not rounded: for example, 2 of 0..3 gives 66. An empty 0..0
    // range gives 0.
    struct Case {
        int min, max, progress, percent;
    } cases[] = {
        {0, 100, 0, 0},   {0, 100, 57, 57}, {0, 3, 2, 66},  {10, 20, 15, 50},
        {0, 100, 150, 100}, {0, 100, -5, 0}, {0, 0, 0, 0},   {-10, 10, 0, 50},
    };
    for (const Case& c : cases) {
        TMeter m;
        m.setMaxValue(c.max);
        m.setMinValue(c.min);
        m.setProgress(c.progress);
        EXPECT_EQ(m.PercentDone(), c.percent) << c.min << ".." << c.max << " at " << c.progress;
    }
}

TEST(Meter, RepaintsOnlyWhenThePercentageChanges)
{
    TMeter m;
    m.setMaxValue(1000);
    const int before = m.repaintRequests();
    m.setProgress(1);
    // 5 of 1000 truncates to 0 %, the same as 1 of 1000. 10 of 1000 is the first value that
    // reaches 1 % and requests a repaint.
    m.setProgress(5); // still 0 %
    EXPECT_EQ(m.repaintRequests(), before);
    m.setProgress(10);
    EXPECT_EQ(m.repaintRequests(), before + 1);
}

TEST(Meter, RefusesARangeThatTurnsOverExceptWhileLoading)
{
    TMeter m;
    try {
        m.setMinValue(101);
        FAIL() << "no error";
    } catch (const ETUtilityError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Value must be between 0 and 100"));
    }
    EXPECT_THROW(m.setMaxValue(-1), ETUtilityError);
    // While loading, the range check is off, so a minimum of 200 is accepted above the current
    // maximum.
    m.setLoading(true);
    m.setMinValue(200);
    m.setMaxValue(300);
    m.setLoading(false);
    EXPECT_EQ(m.MinValue(), 200);
    EXPECT_EQ(m.MaxValue(), 300);
}
