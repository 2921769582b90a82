/*
 * Holds the number formats of the interface to exact texts, one table for each format, and checks
 * the rounding helpers on their own. Each row is compared separately and prints its input on
 * failure, so one wrong row does not hide the others. The tables put their values on both sides of
 * a change of unit, where rounding and the choice of unit could disagree.
 */
#include "ui/kit/formats.h"
#include "ui/kit/rounding.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

TEST(Formats, DurationTable) {
    // Fractions of a second are cut, not rounded: 65.9 is one minute and 5.9 seconds and gives
    // "1:05". Negative, infinite and NaN lengths all read "0:00".
    const struct { double seconds; const char* text; } cases[] = {
        {0, "0:00"},        {65.9, "1:05"},     {59.999, "0:59"},  {3599, "59:59"},
        {3600, "1:00:00"},  {3661, "1:01:01"},  {36000, "10:00:00"}, {-5, "0:00"},
        {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"}, {600, "10:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::fmtDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Formats, KbpsTable) {
    // The unit follows the value before rounding: 999.6 is below 1000, so it stays in kbps and
    // reads "1000 kbps", while 1000 itself reads "1.0 Mbps".
    const struct { double kbps; const char* text; } cases[] = {
        {850, "850 kbps"},  {999.4, "999 kbps"}, {999.5, "1000 kbps"}, {999.6, "1000 kbps"},
        {1000, "1.0 Mbps"}, {2500, "2.5 Mbps"},  {2250, "2.3 Mbps"},   {0, "0 kbps"},
        {12345, "12.3 Mbps"}, {0.5, "1 kbps"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::fmtKbps(c.kbps), QString::fromLatin1(c.text)) << c.kbps;
}

TEST(Formats, BytesTable) {
    // Here too the unit is chosen first: 1048575 is one byte short of the next unit, and 1023.999
    // KB rounds to "1024 KB".
    const struct { qint64 bytes; const char* text; } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},  // 1.5 rounds away from zero
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {5368709120, "5.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::fmtBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(Formats, CountdownTable) {
    // Times are cut down to whole units: 7500000 ms is 7500 s, two hours and 300 s, so "in 2h
    // 5min".
    const struct { qint64 ms; const char* text; } cases[] = {
        {-1000, "due now"}, {0, "due now"},        {500, "due now"},      {999, "due now"},
        {1000, "in 1s"},    {45000, "in 45s"},     {59000, "in 59s"},     {59999, "in 59s"},
        {60000, "in 1 min"}, {720000, "in 12 min"}, {3599000, "in 59 min"}, {3600000, "in 1h 0min"},
        {7500000, "in 2h 5min"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::fmtCountdown(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// One rule everywhere: halves away from zero, also for the decimals of the formats.
TEST(Formats, HalvesRoundAwayFromZero) {
    EXPECT_EQ(ui::roundHalfAway(2.5), 3);
    EXPECT_EQ(ui::roundHalfAway(-2.5), -3);
    EXPECT_EQ(ui::roundHalfAway(0.5), 1);
    // 0.125 and 2.25 are exact in binary, so these are true halves.
    EXPECT_EQ(ui::fixed(0.125, 2), QStringLiteral("0.13"));
    EXPECT_EQ(ui::fixed(2.25, 1), QStringLiteral("2.3"));
    EXPECT_EQ(ui::fixed(-2.25, 1), QStringLiteral("-2.3"));
    EXPECT_EQ(ui::wholeText(12.5), QStringLiteral("13"));
    EXPECT_EQ(ui::wholeText(-2.5), QStringLiteral("-3"));
}

TEST(Formats, WholeTextHasNoDecimalsNorANegativeZero) {
    // -0.4 rounds to zero and must lose its sign; 1e10 is beyond 32 bits and must not turn into an
    // exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"}, {0.49, "0"}, {-0.4, "0"}, {6, "6"}, {119.6, "120"}, {-7.2, "-7"}, {1e10, "10000000000"}};
    for (const auto& c : cases) EXPECT_EQ(ui::wholeText(c.value), QString::fromLatin1(c.text)) << c.value;
}

}  // namespace
