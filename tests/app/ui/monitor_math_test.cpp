#include "ui/monitor_view/monitor_math.h"

#include <gtest/gtest.h>
#include <limits>

using namespace monitor;

TEST(MonitorMath, GrabSizeFollowsTheShownSize) {
    const struct {
        double width, ratio;
        int maxWidth;
        double aspect;
        std::optional<QSize> expected;
    } cases[] = {
        {300, 1.5, 800, 16.0 / 9.0, QSize(450, 252)},  // 253 rounded, made even
        {20, 1.0, 800, 16.0 / 9.0, QSize(64, 36)},     // the lower bound
        {1000, 2.0, 800, 16.0 / 9.0, QSize(800, 450)}, // the programme's cap
        {451, 1.0, 800, 16.0 / 9.0, QSize(450, 252)},  // odd widths lose their lowest bit
        {8, 1.0, 480, 16.0 / 9.0, QSize(64, 36)},      // exactly 8 grabs
        {7.9, 1.0, 480, 16.0 / 9.0, std::nullopt},     // narrower does not
        {0, 1.0, 480, 16.0 / 9.0, std::nullopt},
        {300, 1.0, 480, 1000.0, std::nullopt},         // a height of 0 is skipped
        {150, 1.0, 150, 150.0 / 84.0, QSize(150, 84)}, // a scene-strip thumbnail
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grabSize(c.width, c.ratio, c.maxWidth, c.aspect), c.expected) << c.width << " @ " << c.ratio;
    }
}

TEST(MonitorMath, AspectThatIsNotKnownYetCountsAsSixteenByNine) {
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_DOUBLE_EQ(usableAspect(bad), 16.0 / 9.0);
        EXPECT_EQ(grabSize(300, 1.0, 800, bad), QSize(300, 168));
    }
    EXPECT_DOUBLE_EQ(usableAspect(4.0 / 3.0), 4.0 / 3.0);
}

TEST(MonitorMath, TimerPeriods) {
    const struct { int fps, period; } cases[] = {{20, 50}, {10, 100}, {5, 200}, {12, 83}, {15, 67}, {0, 1000}};
    for (const auto& c : cases) EXPECT_EQ(periodMs(c.fps), c.period) << c.fps;
}

TEST(MonitorMath, UnchangedPicturesAreDecodedEveryThirtiethTime) {
    int unchanged = 0;
    EXPECT_TRUE(shouldDecode(0, false, unchanged));  // nothing on show yet: decode
    EXPECT_EQ(unchanged, 0);
    for (int i = 1; i < 30; ++i) EXPECT_FALSE(shouldDecode(0, true, unchanged)) << i;
    EXPECT_TRUE(shouldDecode(0, true, unchanged));  // the 30th
    EXPECT_EQ(unchanged, 0);
    EXPECT_FALSE(shouldDecode(0, true, unchanged));
    EXPECT_TRUE(shouldDecode(1, true, unchanged));  // a new picture resets the count
    EXPECT_EQ(unchanged, 0);
    EXPECT_FALSE(shouldDecode(-1, false, unchanged));
    EXPECT_FALSE(shouldDecode(-3, true, unchanged));
}

TEST(MonitorMath, StatisticsLine) {
    Stats s;
    s.grabs = 200;
    s.grabTotalUs = 24000;  // 0.12 ms average
    s.grabMaxUs = 950;      // 0.95 → 1.0 (halves away from zero)
    s.decodeTotalUs = 10000;
    s.decodeMaxUs = 400;
    EXPECT_EQ(statsLine(2, 3, QSize(450, 252), s),
              QStringLiteral("monitor 2/slot3 450x252: 200 grabs/10s, grab avg 0.12 max 1.0 ms, decode avg 0.05 max 0.4 ms"));
    EXPECT_EQ(statsLine(0, -1, QSize(800, 450), Stats{1, 0, 0, 0, 0}),
              QStringLiteral("monitor 0 800x450: 1 grabs/10s, grab avg 0.00 max 0.0 ms, decode avg 0.00 max 0.0 ms"));
}

TEST(MonitorMath, LevelCurveAndColours) {
    EXPECT_DOUBLE_EQ(levelFraction(0.5), 0.65);
    EXPECT_DOUBLE_EQ(levelFraction(-1), 0.0);
    EXPECT_DOUBLE_EQ(levelFraction(1.4), 1.0);
    EXPECT_DOUBLE_EQ(levelFraction(std::numeric_limits<double>::quiet_NaN()), 0.0);
    const struct { double level; LevelColor color; } vu[] = {
        {0.96, LevelColor::live}, {0.95, LevelColor::warn}, {0.71, LevelColor::warn}, {0.7, LevelColor::ok}, {0, LevelColor::ok}};
    for (const auto& c : vu) EXPECT_EQ(vuColor(c.level), c.color) << c.level;
    const struct { double master; int lit; } segments[] = {{0.5, 12}, {1.0, 18}, {0.0, 0}, {2.0, 18}, {-1, 0}};
    for (const auto& c : segments) EXPECT_EQ(litSegments(c.master), c.lit) << c.master;
    for (int i = 0; i < 18; ++i) {
        const LevelColor expected = i >= 16 ? LevelColor::live : i >= 12 ? LevelColor::warn : LevelColor::ok;
        EXPECT_EQ(segmentColor(i), expected) << i;
    }
}

TEST(MonitorMath, GainLabelUsesTheUnclampedValue) {
    EXPECT_EQ(gainLabel(2.5), QStringLiteral("250%"));
    EXPECT_EQ(gainLabel(1.0), QStringLiteral("100%"));
    EXPECT_EQ(gainLabel(0.005), QStringLiteral("1%"));
    EXPECT_EQ(gainLabel(0), QStringLiteral("0%"));
}
