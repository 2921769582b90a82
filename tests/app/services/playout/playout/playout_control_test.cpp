// The media deck's playout against the real core.
#include "playout_fixture.h"

#include "services/store/diagnostics.h"
#include "support/busy_global_pool.h"

namespace {

class PlayoutTest : public PlayoutFixture {};

// The playlist is empty for the first two calls, so the first answer shows that the missing source
// is checked before the items. Flipping `hasDeck_` is enough because the fixture's deckSlot hook
// reads it at each call.
TEST_F(PlayoutTest, PlayAnswersTheMissingDeckSourceBeforeTheEmptyPlaylistAndNamesBrokenFiles) {
    hasDeck_ = false;
    EXPECT_EQ(played(playout_->play()), QStringLiteral("Add a \"Video file\" source first."));
    hasDeck_ = true;
    EXPECT_EQ(played(playout_->play()), QStringLiteral("Add some videos or images to the playlist first."));

    PlayoutFiles& files = PlayoutFiles::get();
    const MediaItemPtr broken = addItem(files.broken("broken_clip.mp4"));
    EXPECT_EQ(played(playout_->play(broken)), "Cannot play \"broken_clip.mp4\" (unsupported or missing file).");
    EXPECT_EQ(playout_->deckState(), DeckState::stopped) << "nothing left half-started";
    EXPECT_FALSE(playout_->currentItem());
    // The file holds plain text under a picture's name, so it fails as a still, with a message
    // that differs from the video one.
    const MediaItemPtr badStill = addItem(files.broken("not_a_picture.png"));
    EXPECT_EQ(played(playout_->play(badStill)), "Cannot open \"not_a_picture.png\".");
}

TEST_F(PlayoutTest, InAndOutPointsBoundTheClip) {
    PlayoutFiles& files = PlayoutFiles::get();
    list()->setRepeatMode(RepeatMode::off);
    // Of the 4 s file just the second from 1.0 to 2.0 is meant to run. Repeat is off and `after`
    // is the item that follows.
    const MediaItemPtr cut = addItem(files.clip("four.mp4", 4));
    cut->in = 1.0;
    cut->out = 2.0;
    const MediaItemPtr after = addItem(files.clip("two.mp4", 2));

    EXPECT_EQ(played(playout_->play(cut)), std::nullopt);
    // The start has finished when `played` returns, so the position must already be at the in
    // point and not at 0.
    EXPECT_GE(playout_->position(), 1.0);
    ASSERT_TRUE(pollUntil([&] { return playout_->currentItem() == after; }));
    EXPECT_EQ(playout_->deckState(), DeckState::playing);
    // The points bound playback and leave the item's duration alone: it is that of the whole file,
    // about 4 s, not the 1 s between the points.
    ASSERT_TRUE(cut->duration);
    EXPECT_NEAR(*cut->duration, 4.0, 0.3);
}

// The cases sit on either side of four seconds, whether counted from the file's start or from the
// in point: 3.0 (2.5 past `in`) goes back to `first` at 0.0, and 5.0 (4.5 past `in`) restarts
// `second` at its in point 0.5.
TEST_F(PlayoutTest, PreviousRestartsAClipPastFourSecondsAndGoesBackBeforeThat) {
    PlayoutFiles& files = PlayoutFiles::get();
    const MediaItemPtr first = addItem(files.clip("six_a.mp4", 6));
    const MediaItemPtr second = addItem(files.clip("six_b.mp4", 6));
    second->in = 0.5;

    struct Case {
        double at;
        MediaItemPtr expected;
        double position;
    };
    const Case cases[] = {{3.0, first, 0.0}, {5.0, second, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ASSERT_EQ(played(playout_->play(second)), std::nullopt);
        playout_->seek(c.at);
        ASSERT_EQ(played(playout_->previous()), std::nullopt);
        EXPECT_EQ(playout_->currentItem(), c.expected);
        // The test does not poll between the start and this read, so the position is expected to
        // be the start point itself, with a tolerance for rounding alone.
        EXPECT_NEAR(playout_->position(), c.position, 1e-9);
    }
}

// The hold timers run on the manual clock, so time passes for a still through `advance`.
// `waitUntilCurrent` leaves that clock alone, which is why the second hold can be stepped through
// exactly after the wait.
TEST_F(PlayoutTest, AStillIsHeldForItsTimeThenTheNextItemPlays) {
    PlayoutFiles& files = PlayoutFiles::get();
    list()->setRepeatMode(RepeatMode::off);
    const MediaItemPtr still = addItem(files.still("card.png"));
    const MediaItemPtr held = addItem(files.still("held.jpg"));
    held->hold = 2.5;
    const MediaItemPtr last = addItem(files.clip("two.mp4", 2));

    ASSERT_EQ(played(playout_->play(still)), std::nullopt);
    EXPECT_EQ(playout_->duration(), 8.0) << "the default hold";
    // 160 is the width `PlayoutFiles::still` draws, so the picture itself has reached the deck's
    // source in the core; the canvas is 320 wide.
    EXPECT_EQ(Hollin::sourceWidth(deckSlot_), 160);
    // With a hold of 8.0 s the item must still be there at 7999 ms and give way at 8000.
    clock_.advance(7999);
    EXPECT_EQ(playout_->currentItem(), still);
    clock_.advance(1);
    ASSERT_TRUE(waitUntilCurrent(held));
    EXPECT_EQ(playout_->duration(), 2.5);
    clock_.advance(2500);
    ASSERT_TRUE(waitUntilCurrent(last));
    EXPECT_EQ(playout_->deckState(), DeckState::playing);
}

TEST_F(PlayoutTest, TwentyFourSevenKeepsTheChannelRunning) {
    PlayoutFiles& files = PlayoutFiles::get();
    settings_.update([](AppSettings& s) { s.schedPlayout = true; });
    const MediaItemPtr a = addItem(files.clip("one_a.mp4", 1));
    const MediaItemPtr b = addItem(files.clip("one_b.mp4", 1));

    // Repeat off: the last item starts again one poll after it ended.
    list()->setRepeatMode(RepeatMode::off);
    // `b` is the last item, so with repeat off nothing follows it and the deck stops.
    ASSERT_EQ(played(playout_->play(b)), std::nullopt);
    // `pollUntil` tests its condition before it polls, so it can catch the stopped state that
    // lasts just until the next poll starts `b` again.
    ASSERT_TRUE(pollUntil([&] { return playout_->deckState() == DeckState::stopped; }));
    EXPECT_FALSE(playout_->currentItem());
    ASSERT_TRUE(pollUntil([&] { return playout_->currentItem() == b && playout_->deckState() == DeckState::playing; }));

    // Repeat all: runs on from the first item without stopping.
    list()->setRepeatMode(RepeatMode::all);
    // `b` is playing at this point, so reaching `a` means the list has wrapped from its end.
    ASSERT_TRUE(pollUntil([&] { return playout_->currentItem() == a; }));
    EXPECT_EQ(playout_->deckState(), DeckState::playing);

    // After stop: the current item starts again at the next poll.
    playout_->stop();
    EXPECT_EQ(playout_->deckState(), DeckState::stopped);
    playout_->pollDeck();
    // `waitUntilCurrent` does not poll the deck, so the one poll above has to be enough to bring
    // `a` back.
    ASSERT_TRUE(waitUntilCurrent(a));
    EXPECT_EQ(playout_->deckState(), DeckState::playing);
}

TEST_F(PlayoutTest, AClipThatRepeatsOnItsOwnStartsOverWithoutBeingOpenedAgain) {
    PlayoutFiles& files = PlayoutFiles::get();
    const MediaItemPtr a = addItem(files.clip("repeat_one.mp4", 1));
    list()->setRepeatMode(RepeatMode::all);
    ASSERT_EQ(played(playout_->play(a)), std::nullopt);
    ASSERT_EQ(1, deck_.opens());
    // Past its end and back near its start, twice.
    for (int pass = 0; pass < 2; ++pass) {
        // The position has to climb to 0.7 and then fall below 0.5, which means the clip started
        // over while item and state stayed the same. Polls come about every 50 ms, so the last 0.3
        // s of the 1 s clip gives several chances to see the climb.
        ASSERT_TRUE(pollUntil([&] { return playout_->position() >= 0.7; })) << "pass " << pass;
        ASSERT_TRUE(pollUntil([&] { return playout_->position() < 0.5; })) << "pass " << pass;
        EXPECT_EQ(playout_->currentItem(), a);
        EXPECT_EQ(playout_->deckState(), DeckState::playing);
    }
    EXPECT_EQ(1, deck_.opens()) << "the clip was opened again";

    // After stop it opens again, as any start does.
    playout_->stop();
    ASSERT_EQ(played(playout_->play(a)), std::nullopt);
    EXPECT_EQ(2, deck_.opens());
}

TEST_F(PlayoutTest, ABrokenFileInTheMiddleOfATwentyFourSevenPlaylistIsSkippedAndLogged) {
    PlayoutFiles& files = PlayoutFiles::get();
    settings_.update([](AppSettings& s) { s.schedPlayout = true; });
    list()->setRepeatMode(RepeatMode::all);
    const MediaItemPtr a = addItem(files.clip("one_a.mp4", 1));
    addItem(files.broken("middle_broken.mp4"));
    const MediaItemPtr c = addItem(files.clip("one_b.mp4", 1));

    ASSERT_EQ(played(playout_->play(a)), std::nullopt);
    // The broken file lies between `a` and `c`, so getting here from `a` means it was passed over
    // without stopping the deck.
    ASSERT_TRUE(pollUntil([&] { return playout_->currentItem() == c; }));
    EXPECT_EQ(playout_->deckState(), DeckState::playing);
    // The log is shared by the whole program; the file name is used by no other test here, so
    // their lines cannot satisfy this check.
    EXPECT_TRUE(Diagnostics::instance().lines().join('\n').contains("middle_broken.mp4"));
    ASSERT_TRUE(pollUntil([&] { return playout_->currentItem() == a; })) << "and round again";
    EXPECT_TRUE(playout_->message().isEmpty());
}

TEST_F(PlayoutTest, APlaylistOfBrokenFilesStopsWithAMessageInsteadOfSpinning) {
    PlayoutFiles& files = PlayoutFiles::get();
    settings_.update([](AppSettings& s) { s.schedPlayout = true; });
    list()->setRepeatMode(RepeatMode::all);
    for (int i = 0; i < 3; ++i) addItem(files.broken(QStringLiteral("dead_%1.mp4").arg(i)));
    // The shared log may already hold skips from earlier tests, so the checks compare against the
    // count taken before the first poll.
    auto skipped = [] { return Diagnostics::instance().lines().filter("playout: skipped").size(); };
    const qsizetype before = skipped();

    playout_->pollDeck();  // 24/7 starts the playlist by itself
    // This wait handles events but does not poll, so the single poll above has to carry the
    // playlist through its three items.
    ASSERT_TRUE(waitUntil([&] { return !playout_->busy(); }));
    EXPECT_EQ(playout_->message(), QStringLiteral("None of the items in the playlist can be played. Check the files and press play again."));
    EXPECT_EQ(playout_->deckState(), DeckState::stopped);
    EXPECT_EQ(skipped() - before, 3) << "each item tried once";

    // Draining the events after the polls lets a start that was wrongly queued run and log its
    // skip before the count is read.
    for (int i = 0; i < 20; ++i) playout_->pollDeck();
    drainEvents();
    EXPECT_EQ(skipped() - before, 3) << "24/7 waits for the operator";

    // Adding an item ends the wait: polling tries the playlist again without a press of play.
    const MediaItemPtr good = addItem(files.clip("one_a.mp4", 1));
    playout_->pollDeck();
    ASSERT_TRUE(pollUntil([&] { return playout_->currentItem() == good; })) << "a new item is tried";
}

TEST_F(PlayoutTest, ImportProbesDurationsWhileQtsOwnPoolIsBusy) {
    // The clip is made before the pool is occupied, and `busy` lives to the end of the test, so it
    // covers the whole import.
    const QString clip = PlayoutFiles::get().clip("two.mp4", 2);
    BusyGlobalPool busy;
    QFuture<ImportResult> f = playout_->importFiles({clip});
    ASSERT_TRUE(waitFor(f, 30000));
    EXPECT_EQ(f.result().added, 1);
}

TEST_F(PlayoutTest, ImportCountsWhatThePlaylistReallyGained) {
    PlayoutFiles& files = PlayoutFiles::get();
    const QString clip = files.clip("two.mp4", 2);
    const QString still = files.still("card.png");
    const QString text = files.path("notes.txt");
    // The text file exists but is no media file, while missing.mp4 is not created at all: two
    // different reasons that both count as rejected.
    QFile(text).open(QIODevice::WriteOnly);
    const QStringList paths{text, files.path("missing.mp4"), clip, still};

    auto imported = [&](const QStringList& p) {
        QFuture<ImportResult> f = playout_->importFiles(p);
        // EXPECT is needed here because ASSERT returns without a value and does not compile in a
        // lambda that returns one.
        EXPECT_TRUE(waitFor(f, 30000));
        return f.result();
    };
    const ImportResult first = imported(paths);
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.rejected, 2);
    EXPECT_EQ(first.alreadyInPlaylist, 0);
    ASSERT_EQ(list()->items().size(), 2);
    ASSERT_TRUE(list()->items()[0]->duration);
    EXPECT_NEAR(*list()->items()[0]->duration, 2.0, 0.3);
    EXPECT_FALSE(list()->items()[1]->duration);
    EXPECT_EQ(media_.items().size(), 2);

    const ImportResult again = imported({clip, still});
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.rejected, 0);
    EXPECT_EQ(again.alreadyInPlaylist, 2);
    EXPECT_EQ(media_.items().size(), 2);
}

}  // namespace
