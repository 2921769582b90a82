#include "models/drag_index.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(DragIndex, MovesFollowTheDropSlotConvention) {
    struct Case {
        int from;
        int to;
        const char* result;
    };
    const std::vector<Case> cases = {
        {0, 3, "BCA"},  // the first of three dragged to the end
        {2, 0, "CAB"},  {1, 0, "BAC"}, {0, 2, "BAC"},
        {1, 1, "ABC"},  // dropped on its own slot
        {1, 2, "ABC"},  // dropped just after itself
        {0, 1, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        QStringList list{"A", "B", "C"};
        EXPECT_TRUE(drag::applyMove(list, c.from, c.to));
        EXPECT_EQ(list.join(QString()), c.result);
    }
}

TEST(DragIndex, MovesOutsideTheListChangeNothing) {
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, 4}, {0, -1}}) {
        QStringList list{"A", "B", "C"};
        EXPECT_FALSE(drag::applyMove(list, from, to));
        EXPECT_EQ(list.join(QString()), "ABC");
    }
    QStringList empty;
    EXPECT_FALSE(drag::applyMove(empty, 0, 0));
}

TEST(DragIndex, LandingIndex) {
    EXPECT_EQ(drag::landingIndex(0, 3), 2);
    EXPECT_EQ(drag::landingIndex(3, 0), 0);
    EXPECT_EQ(drag::landingIndex(2, 2), 2);
}

}  // namespace
