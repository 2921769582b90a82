/*
 * Checks a playlist as a list of items plus a play order over it. The order maps each slot to a
 * list index, and the position is the current slot or -1; without shuffle, slot and index are the
 * same. Moving on or jumping changes the position, while editing the list or turning shuffle on
 * must rebuild the order and still keep the current item. Fixed seeds make the shuffles
 * repeatable, and a change counter shows which calls notify. A long random run at the end checks
 * the same invariants after each step.
 */
#include "services/playout/playlist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include "app/services/change_counter.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <tuple>

namespace {

// The path follows from the name, so two calls with the same name give different items with an
// equal path. The tests of duplicates and of identity rest on this.
MediaItemPtr makeItem(const QString& name) {
    auto item = std::make_shared<MediaItem>();
    item->path = "/media/" + name + ".mp4";
    item->title = name;
    return item;
}

// A playlist holding items named A, B, C, … (one per letter of `names`).
struct Fixture {
    // Adding items makes none of them current, so each test starts at position -1. The fixed
    // default seed keeps the shuffles the same from run to run.
    explicit Fixture(const QString& names, RepeatMode mode = RepeatMode::all, quint64 seed = 7)
        : playlist("p1", "Test", mode, seed) {
        QList<MediaItemPtr> made;
        for (QChar c : names) made.append(makeItem(QString(c)));
        playlist.add(made);
    }

    // The item titles in list order, e.g. "BCAD".
    QString listOrder() const {
        QString s;
        for (const MediaItemPtr& item : playlist.items()) s += item->title;
        return s;
    }

    // The dash stands for no current item, so the tables can hold that case as text too.
    QString currentTitle() const { return playlist.current() ? playlist.current()->title : QString("-"); }

    MediaItemPtr item(int index) const { return playlist.items().at(index); }

    Playlist playlist;
};

// Sorting a permutation of 0 to n - 1 must give each index in its own place: {2, 0, 1} passes,
// while {0, 0, 2} fails at index 1. The size is checked first so that the loop cannot read past
// the end.
bool isPermutation(const std::vector<int>& order, int n) {
    if (int(order.size()) != n) return false;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i) {
        if (sorted[i] != i) return false;
    }
    return true;
}

// What must hold after any operation: each list index appears in the order exactly once, the order
// is the plain sequence while shuffle is off, and the position is -1 or a valid slot. A failed
// assertion leaves only this helper, so a caller that must stop has to check for the failure
// itself.
void expectInvariants(const Playlist& p) {
    const int n = int(p.items().size());
    ASSERT_TRUE(isPermutation(p.order(), n));
    if (!p.shuffle()) {
        std::vector<int> identity(std::size_t(n), 0);
        std::iota(identity.begin(), identity.end(), 0);
        ASSERT_EQ(p.order(), identity);
    }
    ASSERT_TRUE(p.position() == -1 || (p.position() >= 0 && p.position() < n));
}

// ---- advance: the next-item rule -------------------------------------------------------------

struct AdvanceCase {
    // Taken from the front of "ABCDE", so it can be 5 at most; 0 makes an empty playlist.
    int items;
    int position;  // -1: nothing current
    RepeatMode repeat;
    // True stands for a step asked for by the user, false for the one at the end of an item. They
    // differ only at the end of the list with repeat off.
    bool manual;
    int expectedPosition;  // -1 with expectNone: stays where it was
    bool expectNone;
};

class AdvanceRuleTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceRuleTest, NextItemRule) {
    const AdvanceCase& c = GetParam();
    Fixture f(QString("ABCDE").left(c.items), c.repeat);
    // The fixture is not shuffled, so jumping to a list index gives the same position.
    if (c.position >= 0) f.playlist.jumpTo(c.position);
    // Attached after the jump so that the jump's own notification is not counted.
    ChangeCounter spy(&f.playlist, &Playlist::changed);

    // Both predictions must be taken before the advance, which changes what comes next. The single
    // notification expected below also shows that looking ahead does not notify.
    const MediaItemPtr peeked = f.playlist.next();
    const int peekedIndex = f.playlist.nextIndex();
    const MediaItemPtr got = f.playlist.advance(c.manual);

    if (c.expectNone) {
        EXPECT_EQ(got, nullptr);
        // Running off the end is not a change: the last item stays current and no listener is
        // called.
        EXPECT_EQ(f.playlist.position(), c.position);
        EXPECT_EQ(spy.count(), 0);
    } else {
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(f.playlist.position(), c.expectedPosition);
        EXPECT_EQ(got, f.playlist.current());
        EXPECT_EQ(got, f.item(c.expectedPosition));
        // The notification comes even when the position stays the same, as with repeat one,
        // because the item starts again.
        EXPECT_EQ(spy.count(), 1);
    }
    // next() predicts exactly what an automatic advance does.
    if (!c.manual) {
        EXPECT_EQ(peeked, got);
        EXPECT_EQ(peekedIndex, got ? f.playlist.items().indexOf(got) : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdvanceRuleTest,
    ::testing::Values(
        // empty playlist: nothing in any mode
        AdvanceCase{0, -1, RepeatMode::off, false, -1, true}, AdvanceCase{0, -1, RepeatMode::all, true, -1, true},
        AdvanceCase{0, -1, RepeatMode::one, false, -1, true},
        // nothing current: the first item
        AdvanceCase{3, -1, RepeatMode::off, false, 0, false}, AdvanceCase{3, -1, RepeatMode::all, false, 0, false},
        AdvanceCase{3, -1, RepeatMode::one, false, 0, false},
        // middle: one on
        AdvanceCase{3, 0, RepeatMode::off, false, 1, false}, AdvanceCase{3, 1, RepeatMode::all, false, 2, false},
        AdvanceCase{3, 1, RepeatMode::off, true, 2, false},
        // repeat one stays (manual too)
        AdvanceCase{3, 1, RepeatMode::one, false, 1, false}, AdvanceCase{3, 2, RepeatMode::one, true, 2, false},
        // end: repeat off stops unless manual; repeat all wraps
        AdvanceCase{3, 2, RepeatMode::off, false, -1, true}, AdvanceCase{3, 2, RepeatMode::off, true, 0, false},
        AdvanceCase{3, 2, RepeatMode::all, false, 0, false}, AdvanceCase{3, 2, RepeatMode::all, true, 0, false},
        AdvanceCase{1, 0, RepeatMode::off, false, -1, true}, AdvanceCase{1, 0, RepeatMode::all, false, 0, false}));

// With no items there is no valid slot, so each of these calls must return nothing and leave the
// position at -1.
TEST(PlaylistTest, EmptyPlaylistGivesNothingAndNeverNotifies) {
    Playlist p("id", "Empty");
    ChangeCounter spy(&p, &Playlist::changed);
    EXPECT_EQ(p.advance(), nullptr);
    EXPECT_EQ(p.advance(true), nullptr);
    EXPECT_EQ(p.previous(), nullptr);
    EXPECT_EQ(p.next(), nullptr);
    EXPECT_EQ(p.nextIndex(), -1);
    EXPECT_EQ(p.jumpTo(0), nullptr);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.position(), -1);
}

TEST(PlaylistTest, WrapUnderShuffleReshufflesButRepeatOneDoesNot) {
    Fixture f("ABCDEFGHIJ", RepeatMode::all, 42);
    f.playlist.setShuffle(true);
    while (f.playlist.position() < 9) f.playlist.advance();
    const std::vector<int> before = f.playlist.order();
    // Repeat all goes back to slot 0 with a newly shuffled order, so the second round does not
    // repeat the first.
    ASSERT_NE(f.playlist.advance(), nullptr);
    EXPECT_EQ(f.playlist.position(), 0);
    EXPECT_NE(f.playlist.order(), before);  // 1 in 10! to be equal by chance; the seed fixes it
    expectInvariants(f.playlist);

    Fixture g("ABCDEFGHIJ", RepeatMode::one, 42);
    g.playlist.setShuffle(true);
    g.playlist.jumpTo(g.playlist.order().back());
    // jumpTo under shuffle moves the item just after the (empty) current slot: slot 0.
    const std::vector<int> orderOne = g.playlist.order();
    const MediaItemPtr cur = g.playlist.current();
    // The order was copied after the jump, since the jump itself rearranges it. Repeat one then
    // gives the same item again and leaves the order as it is.
    EXPECT_EQ(g.playlist.advance(), cur);
    EXPECT_EQ(g.playlist.order(), orderOne);
}

TEST(PlaylistTest, ManualWrapWithRepeatOffUnderShuffleReshuffles) {
    Fixture f("ABCDEFGHIJ", RepeatMode::off, 3);
    f.playlist.setShuffle(true);
    while (f.playlist.position() < 9) f.playlist.advance();
    // An automatic step at the last slot stops and stays there, so the manual step below starts
    // from the end and has to wrap.
    EXPECT_EQ(f.playlist.advance(), nullptr);
    const std::vector<int> before = f.playlist.order();
    ASSERT_NE(f.playlist.advance(true), nullptr);
    EXPECT_EQ(f.playlist.position(), 0);
    EXPECT_NE(f.playlist.order(), before);
}

// The seed and the number of items alone fix the shuffle, which the other shuffle tests rely on to
// be repeatable.
TEST(PlaylistTest, SameSeedGivesSameShuffle) {
    Fixture a("ABCDEFGH", RepeatMode::all, 99);
    Fixture b("ABCDEFGH", RepeatMode::all, 99);
    a.playlist.setShuffle(true);
    b.playlist.setShuffle(true);
    EXPECT_EQ(a.playlist.order(), b.playlist.order());
}

// ---- previous ------------------------------------------------------------------------------------

struct PreviousCase {
    int position;
    int expected;
};

class PreviousTest : public ::testing::TestWithParam<PreviousCase> {};

TEST_P(PreviousTest, StepsBackNeverBelowFirst) {
    // The repeat mode has no say in stepping back: from the first slot it stays there and does not
    // wrap to the end, even with repeat all.
    for (RepeatMode mode : {RepeatMode::off, RepeatMode::all, RepeatMode::one}) {
        Fixture f("ABC", mode);
        if (GetParam().position >= 0) f.playlist.jumpTo(GetParam().position);
        ChangeCounter spy(&f.playlist, &Playlist::changed);
        EXPECT_EQ(f.playlist.previous(), f.item(GetParam().expected));
        EXPECT_EQ(f.playlist.position(), GetParam().expected);
        // Stepping back from slot 0 to slot 0 still notifies, since the item is started again.
        EXPECT_EQ(spy.count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PreviousTest,
                         ::testing::Values(PreviousCase{-1, 0}, PreviousCase{0, 0}, PreviousCase{1, 0},
                                           PreviousCase{2, 1}));

TEST(PlaylistTest, PreviousUnderShuffleGivesTheFirstOfTheOrder) {
    Fixture f("ABCDE", RepeatMode::all, 5);
    f.playlist.setShuffle(true);
    // With nothing current, previous gives slot 0, which under shuffle is seldom the first item of
    // the list.
    EXPECT_EQ(f.playlist.previous(), f.item(f.playlist.order()[0]));
}

// ---- jumpTo --------------------------------------------------------------------------------------

TEST(PlaylistTest, JumpToUnshuffledMakesTheIndexTheSlot) {
    Fixture f("ABCD");
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    EXPECT_EQ(f.playlist.jumpTo(2), f.item(2));
    EXPECT_EQ(f.playlist.position(), 2);
    EXPECT_EQ(f.playlist.jumpTo(0), f.item(0));
    EXPECT_EQ(f.playlist.position(), 0);
    // Jumping backwards works as jumping forwards does, with one notification each.
    EXPECT_EQ(spy.count(), 2);
}

TEST(PlaylistTest, JumpToOutsideTheItemsChangesNothing) {
    Fixture f("ABCDE");
    f.playlist.jumpTo(1);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    // The index 5 is one past the last of five items, so this and -1 are the nearest invalid
    // values on both sides.
    EXPECT_EQ(f.playlist.jumpTo(5), nullptr);
    EXPECT_EQ(f.playlist.jumpTo(-1), nullptr);
    EXPECT_EQ(f.playlist.position(), 1);
    EXPECT_EQ(spy.count(), 0);
}

// Under shuffle the order is o0, o1, o2, o3 for whatever the seed gave; the worked example with
// the order 0, 1, 2, 3 carries over by renaming.
TEST(PlaylistTest, JumpToUnderShuffleMovesTheItemAfterTheCurrentSlot) {
    Fixture f("ABCD", RepeatMode::all, 11);
    f.playlist.setShuffle(true);
    const std::vector<int> o = f.playlist.order();
    f.playlist.jumpTo(o[2]);  // nothing current: goes to the front
    // The item is taken out and put back at the slot after the current one: -1 + 1 = 0. The others
    // keep their order among themselves.
    EXPECT_EQ(f.playlist.order(), (std::vector<int>{o[2], o[0], o[1], o[3]}));
    EXPECT_EQ(f.playlist.position(), 0);

    // Order p0..p3 with position 2: jumping to p0 (before the current slot) lands at slot 3.
    f.playlist.advance();
    f.playlist.advance();
    const std::vector<int> p = f.playlist.order();
    // The trace below needs slot 2 as its start, so a different position ends the test here.
    ASSERT_EQ(f.playlist.position(), 2);
    EXPECT_EQ(f.playlist.jumpTo(p[0]), f.item(p[0]));
    // Taking p[0] out leaves p[1], p[2], p[3]. Putting it back at slot 2 + 1 = 3 makes it the last
    // one, and the position follows it there.
    EXPECT_EQ(f.playlist.order(), (std::vector<int>{p[1], p[2], p[3], p[0]}));
    EXPECT_EQ(f.playlist.position(), 3);
}

TEST(PlaylistTest, JumpToTheCurrentItemUnderShuffleMovesItPastTheNextOne) {
    Fixture f("ABCD", RepeatMode::all, 12);
    f.playlist.setShuffle(true);
    f.playlist.advance();
    f.playlist.advance();  // position 1
    const std::vector<int> o = f.playlist.order();
    f.playlist.jumpTo(o[1]);
    // The current item sits at slot 1. Taken out, it leaves o[0], o[2], o[3], and put back at slot
    // 1 + 1 = 2 it comes after o[2].
    EXPECT_EQ(f.playlist.order(), (std::vector<int>{o[0], o[2], o[1], o[3]}));
    EXPECT_EQ(f.playlist.position(), 2);
}

// ---- add -----------------------------------------------------------------------------------------

TEST(PlaylistTest, AddOfKnownPathsChangesNothing) {
    Fixture f("ABC");
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    // These are new objects with known paths, so the path decides here and not the pointer. The
    // empty list below must be just as silent.
    f.playlist.add({makeItem("A"), makeItem("C")});
    f.playlist.add({});
    EXPECT_EQ(f.listOrder(), "ABC");
    EXPECT_EQ(spy.count(), 0);
}

// Each new path is compared with the list as it was before the call. "A" is dropped, but neither
// "X" was held then, so both are added.
TEST(PlaylistTest, AddAppendsOnlyNewPathsButKeepsDuplicatesWithinOneCall) {
    Fixture f("AB");
    f.playlist.jumpTo(1);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    f.playlist.add({makeItem("A"), makeItem("X"), makeItem("X"), makeItem("Y")});
    EXPECT_EQ(f.listOrder(), "ABXXY");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.currentTitle(), "B");
    // New items go to the end, so the current slot needs no correction while shuffle is off.
    EXPECT_EQ(f.playlist.position(), 1);
    expectInvariants(f.playlist);
}

TEST(PlaylistTest, AddUnderShuffleMovesTheCurrentItemToTheFront) {
    Fixture f("ABCD", RepeatMode::all, 8);
    f.playlist.setShuffle(true);
    // Two steps put the current item at slot 1, so the 0 expected below proves that it was moved.
    f.playlist.advance();
    f.playlist.advance();
    const MediaItemPtr cur = f.playlist.current();
    f.playlist.add({makeItem("E")});
    EXPECT_EQ(f.playlist.current(), cur);
    // Adding shuffles anew and then puts the current item first, so the new items and the rest all
    // lie ahead of it.
    EXPECT_EQ(f.playlist.position(), 0);
    expectInvariants(f.playlist);
}

// ---- removeAt ------------------------------------------------------------------------------------

struct RemoveCase {
    int current;  // list index, -1 for none
    // A list index, not a slot, though the two are equal while shuffle is off.
    int remove;
    const char* expectedList;
    const char* expectedCurrent;  // "-" for none
    int expectedPosition;
};

class RemoveAtTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveAtTest, Unshuffled) {
    const RemoveCase& c = GetParam();
    Fixture f("ABCD");
    if (c.current >= 0) f.playlist.jumpTo(c.current);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    f.playlist.removeAt(c.remove);
    EXPECT_EQ(f.listOrder(), c.expectedList);
    EXPECT_EQ(f.currentTitle(), c.expectedCurrent);
    EXPECT_EQ(f.playlist.position(), c.expectedPosition);
    EXPECT_EQ(spy.count(), 1);
    expectInvariants(f.playlist);
}

// With C current at 2, removing A before it shifts it to 1, while removing D behind A leaves A at
// 0. Removing the current item leaves nothing current: the position becomes -1 and does not pass
// to the neighbour.
INSTANTIATE_TEST_SUITE_P(Table, RemoveAtTest,
                         ::testing::Values(RemoveCase{2, 0, "BCD", "C", 1}, RemoveCase{2, 2, "ABD", "-", -1},
                                           RemoveCase{3, 0, "BCD", "D", 2}, RemoveCase{0, 3, "ABC", "A", 0},
                                           RemoveCase{-1, 1, "ACD", "-", -1}));

TEST(PlaylistTest, RemoveAtOutsideTheItemsChangesNothing) {
    Fixture f("AB");
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    // The index 2 is one past the end of two items. Neither call may notify.
    f.playlist.removeAt(2);
    f.playlist.removeAt(-1);
    EXPECT_EQ(f.listOrder(), "AB");
    EXPECT_EQ(spy.count(), 0);
}

TEST(PlaylistTest, RemoveAtUnderShuffle) {
    Fixture f("ABCDE", RepeatMode::all, 21);
    f.playlist.setShuffle(true);
    f.playlist.advance();
    f.playlist.advance();
    const MediaItemPtr cur = f.playlist.current();
    const int curIndex = int(f.playlist.items().indexOf(cur));
    // Picks an index that is surely not the current one, so the first removal tests keeping the
    // current item.
    f.playlist.removeAt(curIndex == 0 ? 1 : 0);
    EXPECT_EQ(f.playlist.current(), cur);
    // Removing under shuffle builds a new order that starts with the current item, so its slot
    // goes from 1 to 0.
    EXPECT_EQ(f.playlist.position(), 0);
    expectInvariants(f.playlist);

    // Now the current item itself goes. No other item may take its place, although four items less
    // one are left.
    f.playlist.removeAt(int(f.playlist.items().indexOf(cur)));
    EXPECT_EQ(f.playlist.current(), nullptr);
    EXPECT_EQ(f.playlist.position(), -1);
    expectInvariants(f.playlist);
}

// ---- reorder -------------------------------------------------------------------------------------

struct ReorderCase {
    int current;
    int from;
    // The gap to drop into, counted in the list before the move, so it runs from 0 to the number
    // of items and not just to the last index.
    int to;
    const char* expectedList;
    const char* expectedCurrent;
    int expectedPosition;
};

class ReorderTest : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderTest, Unshuffled) {
    const ReorderCase& c = GetParam();
    Fixture f("ABCD");
    if (c.current >= 0) f.playlist.jumpTo(c.current);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    f.playlist.reorder(c.from, c.to);
    EXPECT_EQ(f.listOrder(), c.expectedList);
    EXPECT_EQ(f.currentTitle(), c.expectedCurrent);
    EXPECT_EQ(f.playlist.position(), c.expectedPosition);
    // Even a drop at the item's own place notifies, as the row with from 2 and to 3 expects.
    EXPECT_EQ(spy.count(), 1);
    expectInvariants(f.playlist);
}

// For a move towards the end, the gap shifts by one once the item is out. Moving 0 to gap 3 puts A
// at index 2, giving "BCAD", and B slides from 1 to 0. Moving 3 to gap 0 puts D first and pushes B
// from 1 to 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ReorderTest,
    ::testing::Values(ReorderCase{1, 0, 3, "BCAD", "B", 0}, ReorderCase{1, 3, 0, "DABC", "B", 2},
                      ReorderCase{1, 1, 4, "ACDB", "B", 3},   // the current item itself moves
                      ReorderCase{1, 2, 3, "ABCD", "B", 1},   // dropped where it was
                      ReorderCase{2, 0, 4, "BCDA", "C", 1},   // o < c <= m
                      ReorderCase{0, 3, 1, "ADBC", "A", 0},   // c outside the moved range
                      ReorderCase{-1, 0, 2, "BACD", "-", -1}));

TEST(PlaylistTest, ReorderWithInvalidIndicesChangesNothing) {
    Fixture f("ABC");
    f.playlist.jumpTo(1);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    f.playlist.reorder(-1, 0);
    f.playlist.reorder(3, 0);
    // For three items 3 would still be a valid gap, the one at the very end; 4 is the first
    // invalid one.
    f.playlist.reorder(0, 4);
    f.playlist.reorder(0, -1);
    EXPECT_EQ(f.listOrder(), "ABC");
    EXPECT_EQ(f.playlist.position(), 1);
    EXPECT_EQ(spy.count(), 0);
}

TEST(PlaylistTest, ReorderUnderShuffleKeepsTheCurrentItemWhereverTheNewShufflePutsIt) {
    Fixture f("ABCDEF", RepeatMode::all, 33);
    f.playlist.setShuffle(true);
    f.playlist.advance();
    f.playlist.advance();
    const MediaItemPtr cur = f.playlist.current();
    // The gap 6 equals the number of items and so means the end of the list.
    f.playlist.reorder(0, 6);
    EXPECT_EQ(f.playlist.current(), cur);
    // The slot after a new shuffle is not fixed, so the test goes through the order: the slot at
    // the position must hold the current item's list index.
    EXPECT_EQ(f.playlist.order()[std::size_t(f.playlist.position())], int(f.playlist.items().indexOf(cur)));
    expectInvariants(f.playlist);
}

// ---- play next -----------------------------------------------------------------------------------

TEST(PlaylistTest, PlayNextSlotIsJustAfterTheCurrentItem) {
    // Each triple is the current index, the number of items and the expected gap, which is the
    // current index plus one. Nothing current gives 0, and the last of four gives 4, the gap at
    // the end.
    const std::vector<std::tuple<int, int, int>> cases = {{-1, 4, 0}, {0, 4, 1}, {2, 4, 3}, {3, 4, 4}, {-1, 0, 0}};
    for (const auto& [current, count, slot] : cases) {
        SCOPED_TRACE(testing::Message() << current << "/" << count);
        EXPECT_EQ(Playlist::playNextSlot(current, count), slot);
    }
}

TEST(PlaylistTest, PlayNextMovesTheItemBehindTheCurrentOneAndPlaysIt) {
    struct Case {
        int current;
        int index;
        const char* list;
    };
    // With C current at 2, playing A next drops it into gap 3: the list becomes "BCAD", and C
    // slides to 1. Choosing the current item itself, as in the last row, changes nothing in the
    // list.
    for (const Case& c : {Case{0, 3, "ADBC"}, Case{-1, 2, "CABD"}, Case{2, 0, "BCAD"}, Case{1, 1, "ABCD"}}) {
        SCOPED_TRACE(c.list);
        Fixture f("ABCD");
        if (c.current >= 0) f.playlist.jumpTo(c.current);
        // Both items are held by pointer, because the move changes the list indices.
        const MediaItemPtr chosen = f.item(c.index);
        const MediaItemPtr cur = f.playlist.current();
        f.playlist.playNext(c.index);
        EXPECT_EQ(f.listOrder(), c.list);
        EXPECT_EQ(f.playlist.current(), cur);
        // The current item cannot come after itself, so in that case there is no promise about
        // what follows.
        if (chosen != cur) {
            EXPECT_EQ(f.playlist.next(), chosen);
        }
        expectInvariants(f.playlist);
    }
}

TEST(PlaylistTest, PlayNextUnderShuffleReallyPlaysTheItemNext) {
    // A shuffle could put the chosen item next by luck, so one seed would prove little.
    for (quint64 seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Fixture f("ABCDEFGH", RepeatMode::all, seed);
        f.playlist.setShuffle(true);
        f.playlist.advance();
        f.playlist.advance();
        const MediaItemPtr cur = f.playlist.current();
        const int last = int(f.playlist.items().size()) - 1;
        // Takes the last item unless it is the current one, then the first, so the chosen item is
        // always a different one.
        const MediaItemPtr chosen = f.item(last) == cur ? f.item(0) : f.item(last);
        f.playlist.playNext(int(f.playlist.items().indexOf(chosen)));
        EXPECT_EQ(f.playlist.current(), cur);
        // The item must follow the current one in the visible list and, as the next check shows,
        // in the play order as well.
        EXPECT_EQ(f.playlist.items().indexOf(chosen), f.playlist.items().indexOf(cur) + 1);
        EXPECT_EQ(f.playlist.advance(), chosen);
        expectInvariants(f.playlist);
    }
    // Nothing current under shuffle: the item comes first.
    Fixture f("ABCDE", RepeatMode::all, 5);
    f.playlist.setShuffle(true);
    const MediaItemPtr chosen = f.item(4);
    f.playlist.playNext(4);
    EXPECT_EQ(f.listOrder(), "EABCD");
    // From position -1 an advance goes to slot 0, so the item must have been put at the front of
    // the shuffled order too.
    EXPECT_EQ(f.playlist.advance(), chosen);
}

// ---- identity ------------------------------------------------------------------------------------

TEST(PlaylistTest, ItemsWithEqualFieldsAreDifferentItems) {
    Playlist p("id", "Dup", RepeatMode::all, 1);
    const MediaItemPtr first = makeItem("X");
    const MediaItemPtr second = makeItem("X");
    // Both must go in with one call: a second call would drop the twin, because its path would be
    // known by then.
    p.add({first, second});
    ASSERT_EQ(p.items().size(), 2);

    p.jumpTo(1);
    EXPECT_EQ(p.current(), second);
    p.removeAt(0);  // the twin with the same path is not the current item
    EXPECT_EQ(p.current(), second);
    // The removed twin stood before the current item, which therefore moves from index 1 to 0.
    EXPECT_EQ(p.position(), 0);

    // This very item was removed before, but the remaining twin holds the same path, so it is not
    // taken in again.
    p.add({first});
    EXPECT_EQ(p.items().size(), 1);  // its path is held already

    const MediaItemPtr other = makeItem("X");
    // An item that only looks like the one held must not change it, so the title of the held one
    // stays "X".
    p.updateItem(other, QString("changed"));
    EXPECT_EQ(second->title, "X");
}

TEST(PlaylistTest, UpdateItemSetsOnlyTheGivenValuesAndAlwaysNotifies) {
    Fixture f("AB");
    const MediaItemPtr a = f.item(0);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    // An empty optional means leave the value as it is, not clear it. That is why the title
    // survives here and the duration survives the next call.
    f.playlist.updateItem(a, std::nullopt, 42.0);
    EXPECT_EQ(a->title, "A");
    EXPECT_EQ(a->duration, 42.0);
    EXPECT_FALSE(a->loop);
    f.playlist.updateItem(a, QString("New"), std::nullopt, true);
    EXPECT_EQ(a->title, "New");
    EXPECT_EQ(a->duration, 42.0);
    EXPECT_TRUE(a->loop);
    // Without any value there is nothing to set, but the call still notifies and makes the third
    // count.
    f.playlist.updateItem(a);
    EXPECT_EQ(spy.count(), 3);
}

// ---- shuffle, repeat, rename, clear --------------------------------------------------------------

TEST(PlaylistTest, SetShuffleKeepsTheCurrentItem) {
    Fixture f("ABCDE", RepeatMode::all, 4);
    f.playlist.jumpTo(3);
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    f.playlist.setShuffle(true);
    EXPECT_EQ(f.currentTitle(), "D");
    // Turning shuffle on puts the current item in slot 0, so the whole rest of the list is still
    // to come.
    EXPECT_EQ(f.playlist.position(), 0);
    // Setting the value it already has must neither shuffle again nor notify.
    f.playlist.setShuffle(true);
    EXPECT_EQ(spy.count(), 1);
    f.playlist.setShuffle(false);
    EXPECT_EQ(f.currentTitle(), "D");
    // Back in list order the slot equals the list index again, which is 3 for D.
    EXPECT_EQ(f.playlist.position(), 3);
    EXPECT_EQ(spy.count(), 2);
    expectInvariants(f.playlist);
}

TEST(PlaylistTest, CycleRepeatModeRunsOffAllOne) {
    Playlist p("id", "R", RepeatMode::off);
    ChangeCounter spy(&p, &Playlist::changed);
    // Starting from off, the fourth step shows that the cycle closes and begins again.
    const RepeatMode expected[] = {RepeatMode::all, RepeatMode::one, RepeatMode::off, RepeatMode::all};
    for (RepeatMode mode : expected) {
        p.cycleRepeatMode();
        EXPECT_EQ(p.repeatMode(), mode);
    }
    EXPECT_EQ(spy.count(), 4);
    // The cycle has ended at repeat all, so this sets the same mode and must stay silent.
    p.setRepeatMode(RepeatMode::all);
    EXPECT_EQ(spy.count(), 4);
}

TEST(PlaylistTest, RenameTrimsAndIgnoresBlankOrSame) {
    Playlist p("id", "Main");
    ChangeCounter spy(&p, &Playlist::changed);
    p.rename("   ");
    // The name is trimmed before it is compared, so " Main " equals the present name and is no
    // change.
    p.rename(" Main ");
    EXPECT_EQ(spy.count(), 0);
    p.rename("  Evening ");
    EXPECT_EQ(p.name(), "Evening");
    EXPECT_EQ(spy.count(), 1);
}

TEST(PlaylistTest, ClearKeepsIdNameShuffleAndRepeat) {
    Fixture f("ABC", RepeatMode::one);
    f.playlist.setShuffle(true);
    f.playlist.advance();
    ChangeCounter spy(&f.playlist, &Playlist::changed);
    // Only the items and all that depends on them go: the order, the position and the current
    // item. The settings remain for the next items added.
    f.playlist.clear();
    EXPECT_TRUE(f.playlist.isEmpty());
    EXPECT_TRUE(f.playlist.order().empty());
    EXPECT_EQ(f.playlist.position(), -1);
    EXPECT_EQ(f.playlist.current(), nullptr);
    EXPECT_TRUE(f.playlist.shuffle());
    EXPECT_EQ(f.playlist.repeatMode(), RepeatMode::one);
    EXPECT_EQ(f.playlist.id(), "p1");
    EXPECT_EQ(spy.count(), 1);
}

TEST(PlaylistTest, ItemsIsACopy) {
    Fixture f("AB");
    // Only the list is copied. The pointers in it still lead to the playlist's own items.
    QList<MediaItemPtr> copy = f.playlist.items();
    copy.clear();
    EXPECT_EQ(f.playlist.items().size(), 2);
}

// ---- totalDuration -------------------------------------------------------------------------------

TEST(PlaylistTest, TotalDuration) {
    struct Case {
        std::optional<double> duration;
        bool image;
        std::optional<double> hold;
        double in;
        std::optional<double> out;
        double expected;
    };
    // A clip runs from its start point to its end point, or to its duration without one: 40 - 10 =
    // 30 and 60 - 10 = 50. An end before the start gives 0, not -5, and an unknown duration gives
    // 0 even with an end point. A picture counts its hold alone, so one with a duration of 20 and
    // no hold gives 0.
    const Case cases[] = {
        {60.0, false, std::nullopt, 10.0, 40.0, 30.0}, {60.0, false, std::nullopt, 10.0, 5.0, 0.0},
        {60.0, false, std::nullopt, 10.0, std::nullopt, 50.0}, {std::nullopt, false, std::nullopt, 0.0, 30.0, 0.0},
        {std::nullopt, true, 8.0, 0.0, std::nullopt, 8.0}, {std::nullopt, true, std::nullopt, 0.0, std::nullopt, 0.0},
        {20.0, true, std::nullopt, 0.0, std::nullopt, 0.0},
    };
    double sum = 0.0;
    Playlist all("id", "T");
    int n = 0;
    for (const Case& c : cases) {
        Playlist single("id", "T");
        // The running number gives each item its own path. With equal paths the combined playlist
        // would drop all but the first, and its total would fall short.
        auto item = makeItem(QString::number(n++));
        item->duration = c.duration;
        item->image = c.image;
        item->hold = c.hold;
        item->in = c.in;
        item->out = c.out;
        single.add({item});
        // The number was already raised when the item was made, so the case is one less.
        EXPECT_DOUBLE_EQ(single.totalDuration(), c.expected) << "case " << n - 1;
        all.add({item});
        sum += c.expected;
    }
    EXPECT_DOUBLE_EQ(all.totalDuration(), sum);
}

// ---- stored form ---------------------------------------------------------------------------------

TEST(PlaylistTest, FromJsonWithOnlyEmptyItemsGivesDefaults) {
    const auto p = Playlist::fromJson(QJsonDocument::fromJson(R"({"items":[]})").object());
    ASSERT_TRUE(p);
    // An absent id is read as empty text and does not fail the playlist, nor does any other absent
    // field here.
    EXPECT_EQ(p->id(), "");
    EXPECT_EQ(p->name(), "Playlist");
    EXPECT_EQ(p->repeatMode(), RepeatMode::all);
    EXPECT_FALSE(p->shuffle());
    EXPECT_EQ(p->current(), nullptr);
}

TEST(PlaylistTest, JsonRoundTripGivesAFreshOrderWithoutCurrentItem) {
    Fixture f("ABCDEF", RepeatMode::one, 9);
    f.playlist.setShuffle(true);
    f.playlist.advance();
    // The returned list is a copy, but its pointers are shared, so this write reaches the item
    // inside the playlist and then the JSON.
    f.playlist.items().at(0)->duration = 12.0;
    const QJsonObject json = f.playlist.toJson();
    EXPECT_EQ(json.value("repeat").toString(), "one");
    EXPECT_EQ(json.value("items").toArray().size(), 6);
    // The play order and the position belong to the running session and are not stored. After
    // loading, a new order is made and nothing is current, even though an item was current when
    // the playlist was saved.
    EXPECT_FALSE(json.contains("order"));
    EXPECT_FALSE(json.contains("position"));

    // The seed is passed in again because it is not read from the stored form.
    const auto back = Playlist::fromJson(json, 9);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id(), "p1");
    EXPECT_EQ(back->name(), "Test");
    EXPECT_TRUE(back->shuffle());
    EXPECT_EQ(back->repeatMode(), RepeatMode::one);
    EXPECT_EQ(back->position(), -1);
    ASSERT_EQ(back->items().size(), 6);
    EXPECT_EQ(back->items().at(0)->duration, 12.0);
    EXPECT_EQ(back->items().at(5)->title, "F");
    expectInvariants(*back);
}

// An unknown repeat mode and a shuffle flag that is not a boolean take their defaults, while a
// wrong type in the id, the name or the items fails the whole playlist.
TEST(PlaylistTest, UnknownRepeatAndNonBooleanShuffleFallBack) {
    const auto p = Playlist::fromJson(
        QJsonDocument::fromJson(R"({"id":"x","name":"N","repeat":"forever","shuffle":"yes"})").object());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->repeatMode(), RepeatMode::all);
    EXPECT_FALSE(p->shuffle());
    EXPECT_TRUE(p->isEmpty());
}

class PlaylistBadJsonTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaylistBadJsonTest, WrongTypeFails) {
    // A failed read gives a null pointer, not an empty playlist, so the caller can tell the two
    // apart.
    EXPECT_EQ(Playlist::fromJson(QJsonDocument::fromJson(GetParam()).object()), nullptr);
}

// One bad item is enough: the last row has a good item before it and still fails, so no playlist
// is returned with items missing.
INSTANTIATE_TEST_SUITE_P(Values, PlaylistBadJsonTest,
                         ::testing::Values(R"({"id":5})", R"({"name":false})", R"({"items":{}})",
                                           R"({"items":"a"})", R"({"items":[1]})",
                                           R"({"items":[{"path":"/a.mp4"},{"path":3}]})"));

// ---- a long random run ---------------------------------------------------------------------------

TEST(PlaylistTest, RandomOperationsKeepOrderAPermutationAndPositionValid) {
    for (quint64 seed : {1ull, 2ull, 3ull, 4ull}) {
        // The operations have a generator of their own, apart from the playlist's shuffles, so a
        // failing seed and step can be run again.
        std::mt19937 ops{static_cast<unsigned>(seed)};
        Playlist p("id", "Fuzz", RepeatMode::all, seed);
        int made = 0;
        for (int step = 0; step < 3000; ++step) {
            // Read anew in each step, because the ranges below depend on the present number of
            // items.
            const int n = int(p.items().size());
            // Both ends are included. A range from -1 to n therefore tries the invalid index on
            // either side as well as the valid ones.
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(ops); };
            switch (pick(0, 11)) {
            case 0: p.advance(pick(0, 1) == 1); break;
            case 1: p.previous(); break;
            case 2: p.jumpTo(pick(-1, n)); break;
            case 3: {
                QList<MediaItemPtr> fresh;
                // Half of the names are new, and the others are drawn from 0 to the counter, so
                // most of those were used before. This mixes known paths and repeats within one
                // call into the run.
                for (int k = pick(0, 3); k > 0; --k) fresh.append(makeItem(QString::number(pick(0, 1) ? made++ : pick(0, made))));
                p.add(fresh);
                break;
            }
            case 4: p.removeAt(pick(-1, n)); break;
            // The target goes up to n + 1 because n is still a valid gap at the end.
            case 5: p.reorder(pick(-1, n), pick(-1, n + 1)); break;
            case 6: p.setShuffle(pick(0, 1) == 1); break;
            case 7: p.cycleRepeatMode(); break;
            // Clears in only one of 21 draws, so that the list has time to grow between two
            // clearings.
            case 8: if (pick(0, 20) == 0) p.clear(); break;
            case 9: p.advance(); break;
            case 10: p.next(); break;
            // The maximum keeps the range valid for an empty list: it then draws 0, which jumpTo
            // must refuse.
            default: p.jumpTo(pick(0, std::max(0, n - 1))); break;
            }
            expectInvariants(p);
            // The assertions in the helper return only from the helper. Without this check the run
            // would go on with a broken playlist and report failures far from the first cause.
            if (::testing::Test::HasFatalFailure()) {
                FAIL() << "seed " << seed << " step " << step;
            }
        }
    }
}

}  // namespace
