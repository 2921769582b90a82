/*
 * Checks the plain arithmetic behind a monitor view: grab sizes, timer periods, when to decode,
 * picture digests, and the figures and colours of meters and labels. The functions under test take
 * plain values and give back a result, so no window or running core is needed. Two of them also
 * write through their last argument: shouldDecode keeps a running count there and sourceGrabResult
 * leaves a digest. Tables of cases are walked with EXPECT checks, which go on after a failure, and
 * the streamed value names the row that broke.
 */
#include "ui/monitor_view/monitor_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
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

// The fallback also has to reach grabSize: 300 / (16/9) is 168.75, which rounds to 169 and drops
// to the even 168. NaN needs its own row because it fails ordinary comparisons.
TEST(MonitorMath, AspectThatIsNotKnownYetCountsAsSixteenByNine) {
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_DOUBLE_EQ(usableAspect(bad), 16.0 / 9.0);
        EXPECT_EQ(grabSize(300, 1.0, 800, bad), QSize(300, 168));
    }
    EXPECT_DOUBLE_EQ(usableAspect(4.0 / 3.0), 4.0 / 3.0);
}

// The period is 1000 / fps rounded to the nearest millisecond, so 12 gives 83 (83.3) and 15 gives
// 67 (66.7). A rate of 0 must not divide by zero and yields one second.
TEST(MonitorMath, TimerPeriods) {
    const struct { int fps, period; } cases[] = {{20, 50}, {10, 100}, {5, 200}, {12, 83}, {15, 67}, {0, 1000}};
    for (const auto& c : cases) EXPECT_EQ(periodMs(c.fps), c.period) << c.fps;
}

// The calls share one counter, so their order matters: each step starts from the count the one
// before left behind.
TEST(MonitorMath, UnchangedPicturesAreDecodedEveryThirtiethTime) {
    int unchanged = 0;
    EXPECT_TRUE(shouldDecode(0, false, unchanged));  // nothing on show yet: decode
    EXPECT_EQ(unchanged, 0);
    for (int i = 1; i < 30; ++i) EXPECT_FALSE(shouldDecode(0, true, unchanged)) << i;
    EXPECT_TRUE(shouldDecode(0, true, unchanged));  // the 30th
    EXPECT_EQ(unchanged, 0);
    // This leaves the count above zero, so the next check can show that a new picture clears it.
    EXPECT_FALSE(shouldDecode(0, true, unchanged));
    EXPECT_TRUE(shouldDecode(1, true, unchanged));  // a new picture resets the count
    EXPECT_EQ(unchanged, 0);
    // A negative result means no decode, even with nothing on show yet.
    EXPECT_FALSE(shouldDecode(-1, false, unchanged));
    EXPECT_FALSE(shouldDecode(-3, true, unchanged));
}

// A source's grab answers 1 whenever the source has a picture: the same pixels as the picture
// shown count as unchanged; programme and preview grabs keep the core's answer.
TEST(MonitorMath, SourceGrabsOfThePictureShownCountAsUnchanged) {
    const std::vector<uint32_t> picture{1, 2, 3, 4, 5, 6};
    std::vector<uint32_t> moved(picture);
    // Flips a single bit of one pixel, 5 to 261, the smallest kind of change the digest has to
    // notice.
    moved[4] ^= 0x100u;
    const uint64_t shown = pictureDigest(picture);
    EXPECT_NE(shown, pictureDigest(moved));
    EXPECT_NE(shown, pictureDigest(std::span<const uint32_t>(picture).first(5))) << "a size is part of the digest";
    const struct {
        const char* what;
        int kind;
        int result;
        const std::vector<uint32_t>& pixels;
        int expected;
    } rows[] = {
        {"a source, the picture shown", 2, 1, picture, 0},
        {"a source, one pixel moved", 2, 1, moved, 1},
        {"a source refusing", 2, -1, picture, -1},
        {"the programme, answered new", 0, 1, picture, 1},
        {"the preview, answered unchanged", 1, 0, moved, 0},
    };
    for (const auto& row : rows) {
        // Starts at a value no row expects, so the 0 in the rows that are not hashed proves the
        // function wrote it.
        uint64_t digest = 99;
        EXPECT_EQ(row.expected, sourceGrabResult(row.kind, row.result, row.pixels, shown, digest)) << row.what;
        EXPECT_EQ(row.kind == 2 && row.result == 1 ? pictureDigest(row.pixels) : 0u, digest) << row.what;
    }
}

TEST(MonitorMath, ABarShowsItsLengthInQuarterPixelsAndItsColour) {
    EXPECT_EQ(barShown(0.0, 200).quarterPixels, 0);
    EXPECT_EQ(barShown(1e-9, 200).quarterPixels, 0) << "a fading level long past its bar";
    EXPECT_EQ(barShown(0.5, 200).quarterPixels, 520);  // 0.65 of 200 px
    EXPECT_EQ(barShown(2.0, 200), barShown(1.0, 200));
    EXPECT_EQ(barShown(std::nan(""), 200), barShown(0.0, 200));
    EXPECT_EQ(barShown(0.99, 200).colour, LevelColor::live);
    EXPECT_EQ(barShown(0.1, 200).colour, LevelColor::ok);
    // At level 0.5 the bars are 130 and 65 px long, 520 against 260 quarter pixels, so a resize
    // alone makes the value differ.
    EXPECT_NE(barShown(0.5, 200), barShown(0.5, 100)) << "the width is part of what is shown";
}

TEST(MonitorMath, StatisticsLine) {
    Stats s;
    s.grabs = 200;
    s.grabTotalUs = 24000;  // 0.12 ms average
    s.grabMaxUs = 950;      // 0.95 → 1.0 (halves away from zero)
    // Averaged over the same 200 grabs: 10000 / 200 is 50 µs, printed as 0.05 ms.
    s.decodeTotalUs = 10000;
    s.decodeMaxUs = 400;
    EXPECT_EQ(statsLine(2, 3, QSize(450, 252), s),
              QStringLiteral("monitor 2/slot3 450x252: 200 grabs/10s, grab avg 0.12 max 1.0 ms, decode avg 0.05 max 0.4 ms"));
    // A slot of -1 drops the "/slot" part from the line.
    EXPECT_EQ(statsLine(0, -1, QSize(800, 450), Stats{1, 0, 0, 0, 0}),
              QStringLiteral("monitor 0 800x450: 1 grabs/10s, grab avg 0.00 max 0.0 ms, decode avg 0.00 max 0.0 ms"));
}

TEST(MonitorMath, LevelCurveAndColours) {
    EXPECT_DOUBLE_EQ(levelFraction(0.5), 0.65);
    EXPECT_DOUBLE_EQ(levelFraction(-1), 0.0);
    EXPECT_DOUBLE_EQ(levelFraction(1.4), 1.0);
    EXPECT_DOUBLE_EQ(levelFraction(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // The limits are exclusive: exactly 0.95 is still warn and exactly 0.7 is still ok.
    const struct { double level; LevelColor color; } vu[] = {
        {0.96, LevelColor::live}, {0.95, LevelColor::warn}, {0.71, LevelColor::warn}, {0.7, LevelColor::ok}, {0, LevelColor::ok}};
    for (const auto& c : vu) EXPECT_EQ(vuColor(c.level), c.color) << c.level;
    // Half level lights 12 of the 18 segments, not 9, in line with the curve: 0.65 * 18 is 11.7.
    // Levels outside 0 to 1 are held at the ends.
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
    // Half a percent rounds up to 1%.
    EXPECT_EQ(gainLabel(0.005), QStringLiteral("1%"));
    EXPECT_EQ(gainLabel(0), QStringLiteral("0%"));
}
