#include "services/engine/drop_count.h"

#include <gtest/gtest.h>

// The core's total when a broadcast or recording begins is its baseline; a core restarted in
// between starts from zero again.
TEST(DropCount, CountsFromTheStartOfTheBroadcast) {
    const struct { const char* when; qint64 atBegin; qint64 now; qint64 expected; } cases[] = {
        {"nothing lost since", 5, 5, 0},
        {"three lost since", 5, 8, 3},
        {"counted from zero", 0, 4, 4},
        {"core restarted", 40, 6, 6},
    };
    for (const auto& c : cases) {
        DropCount drops;
        drops.begin(c.atBegin);
        EXPECT_EQ(drops.since(c.now), c.expected) << c.when;
    }
}
