/*
 * Chains appends on one line object and compares the result with exact strings, covering number
 * formats, truncation and the widest values.
 */
#include "crash/report_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReportLine, FormatsLikePrintf) {
    ReportLine line;
    // The second argument zero-pads to a width, so decimal(7, 2) gives 07; address writes the 0x
    // that hex leaves out.
    line.text("  #").decimal(7, 2).text(" x+0x").hex(0xBEEF).text(" ").address(0).text(" ")
        .hex(0xC0000005u, 8).text(" ").decimal(0);
    EXPECT_EQ(std::string(line.c_str()), "  #07 x+0xbeef 0x0 c0000005 0");
    EXPECT_EQ(line.size(), std::string(line.c_str()).size());
}

TEST(ReportLine, StopsAtItsCapacity) {
    ReportLine line;
    const std::string long_text(600, 'q');
    // The 600 characters already overfill the line, so the appends after them, a null text
    // included, must change nothing.
    line.text(long_text.c_str()).hex(0xFFFFFFFFFFFFFFFFull).text(nullptr);
    EXPECT_EQ(line.size(), ReportLine::kCapacityBytes - 1);
    EXPECT_EQ(std::string(line.c_str()), std::string(ReportLine::kCapacityBytes - 1, 'q'));
}

TEST(ReportLine, LargestValues) {
    ReportLine line;
    // Both are 2^64 - 1, the longest output: 16 hex digits, 20 decimal.
    line.hex(0xFFFFFFFFFFFFFFFFull).text(" ").decimal(18446744073709551615ull);
    EXPECT_EQ(std::string(line.c_str()), "ffffffffffffffff 18446744073709551615");
}

}  // namespace
