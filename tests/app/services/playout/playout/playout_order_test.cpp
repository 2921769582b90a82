// The order of the deck's opens, against the recording stand-in of the core: an open runs off
// the caller's thread, and a start that a newer start or a stop overtook leaves no trace when
// its open finally lands. The stand-in's open blocks on a gate for the "slow" file.
#include "services/engine/graphics_output.h"
#include "services/playout/media_deck.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist.h"
#include "services/playout/playlist_library.h"
#include "services/playout/playout_control.h"
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"
#include "support/recording_core.h"
#include "support/preference_folder.h"

#include <QSemaphore>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Just a name to compare with: the recording core opens no real file, so the path need not exist.
const QString kSlow = QStringLiteral("/media/slow.mp4");

class PlayoutOrderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qtTestApp(); }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        PreferenceStore::usePath(dir_.filePath("prefs.ini"));
        ASSERT_TRUE(waitFor(settings_.load()));
        ASSERT_TRUE(waitFor(playlists_.load()));
        ASSERT_TRUE(waitFor(media_.load()));
        // Differs from the 12.0 that `addItem` gives its items, so a test can tell a duration read
        // from the opened file from the one the item came with.
        core_.mediaDurationAnswer = 9.5;
        // Runs inside the open, on the deck's worker. The gate starts with no permits, so the slow
        // open holds the worker, and whatever is queued behind it, until a test releases it.
        core_.onMediaOpen = [this](const QString& path) {
            if (path == kSlow) gate_.acquire();
        };
        PlayoutHooks hooks;
        // The fixed slot is the 3 in the recorded calls, such as "mediaOpen 3 /media/newest.mp4".
        hooks.deckSlot = [] { return std::optional<int>(3); };
        hooks.canvasWidth = [] { return 320; };
        hooks.previewDeckScene = [] {};
        hooks.pushTitle = [] {};
        hooks.applyWakelock = [] {};
        hooks.syncOverlayScene = [] {};
        hooks.notify = [] {};
        // The playout is handed this output, so `output_` is created first and, being declared
        // before `playout_`, is destroyed after it.
        output_ = GraphicsOutput::over(core_);
        playout_ = std::make_unique<PlayoutControl>(playlists_, media_, settings_, clock_, deck_, *output_, hooks);
    }

    void TearDown() override {
        // Has to come before the wait for the deck, which would not return while the worker is
        // blocked at the gate.
        gate_.release(100);  // nothing stays blocked when a test fails half-way
        deck_.waitUntilIdle();
        playout_.reset();
        drainEvents();
    }

    MediaItemPtr addItem(const QString& path) {
        const auto item = std::make_shared<MediaItem>(MediaItem::imported(path, 12.0));
        playlists_.active()->add({item});
        return item;
    }
    // Waits until the worker has entered the slow open.
    bool slowOpenRunning() {
        // Relies on the core recording the call before it runs the handler that blocks; otherwise
        // the entry would appear only after the release.
        return waitUntilTrue([this] { return core_.callsOf({"mediaOpen"}).contains("mediaOpen 3 " + kSlow); });
    }
    static bool waitUntilTrue(const std::function<bool()>& done) {
        // Handles events while it waits and tests the condition once more after 5 s, so a late
        // success still counts.
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // The deck's calls that change what plays, in order.
    QStringList deckCalls() const { return core_.callsOf({"mediaOpen", "mediaPlay", "mediaPause", "mediaSeek", "mediaStop"}); }
    // Lets the slow open finish and everything queued behind it run.
    void releaseAndSettle() {
        // One permit lets one slow open through. The worker must be idle before the events are
        // drained, because the outcome of an open is handled on the test's thread; draining
        // earlier could miss it.
        gate_.release();
        deck_.waitUntilIdle();
        drainEvents();
    }

    PreferenceFolder dir_;
    AppSettings settings_;
    PlaylistLibrary playlists_;
    MediaLibrary media_;
    ManualClock clock_;
    RecordingCore core_;
    QSemaphore gate_;
    MediaDeck deck_{&core_};
    std::unique_ptr<GraphicsOutput> output_;
    std::unique_ptr<PlayoutControl> playout_;
};

// Three starts meet one worker: the first is held inside its open, the second is overtaken while
// it still waits its turn, and the third is the one that may play. That covers both ways of being
// overtaken.
TEST_F(PlayoutOrderTest, ASlowOpenOvertakenByNewerStartsIsDroppedAndOnlyTheNewestPlays) {
    const MediaItemPtr slow = addItem(kSlow);
    const MediaItemPtr skipped = addItem("/media/skipped.mp4");
    const MediaItemPtr newest = addItem("/media/newest.mp4");

    const QFuture<PlayoutControl::Answer> first = playout_->play(slow);
    ASSERT_TRUE(slowOpenRunning());
    EXPECT_FALSE(first.isFinished()) << "the caller is not held by the open";
    EXPECT_EQ(playout_->currentItem(), slow);
    EXPECT_EQ(playout_->deckState(), DeckState::playing) << "shown as starting";

    // Both are requested while the worker is held, so `skipped` is already out of date when its
    // turn comes.
    const QFuture<PlayoutControl::Answer> second = playout_->play(skipped);
    const QFuture<PlayoutControl::Answer> third = playout_->play(newest);
    releaseAndSettle();
    // The overtaken starts must finish too, or a caller waiting on their futures would wait
    // forever. Having no message, they cannot be mistaken for a failure.
    for (const auto& f : {first, second, third}) {
        ASSERT_TRUE(waitFor(f));
        EXPECT_EQ(f.result(), std::nullopt) << "an overtaken start answers nothing";
    }
    EXPECT_EQ(deckCalls(), (QStringList{"mediaOpen 3 " + kSlow, "mediaOpen 3 /media/newest.mp4", "mediaPlay"}))
        << "the overtaken open that had not begun is skipped; only the newest start plays";
    EXPECT_EQ(playout_->currentItem(), newest);
    EXPECT_EQ(playout_->deckState(), DeckState::playing);
    EXPECT_EQ(playout_->duration(), 9.5) << "read from the opened file";
}

TEST_F(PlayoutOrderTest, StopDuringAnOpenClosesTheFileOnceItHasOpened) {
    const MediaItemPtr slow = addItem(kSlow);
    const QFuture<PlayoutControl::Answer> start = playout_->play(slow);
    ASSERT_TRUE(slowOpenRunning());
    playout_->pollDeck();  // the poll neither waits for the open nor reads the player
    EXPECT_EQ(core_.countOf("mediaState"), 0);

    playout_->stop();
    // The stop shows at once, although the worker is still inside the open.
    EXPECT_EQ(playout_->deckState(), DeckState::stopped);
    EXPECT_FALSE(playout_->currentItem());

    releaseAndSettle();
    ASSERT_TRUE(waitFor(start));
    EXPECT_EQ(start.result(), std::nullopt);
    // An open that is under way cannot be called back, so the file is closed after it lands. The
    // missing "mediaPlay" shows that the old start did not go on.
    EXPECT_EQ(deckCalls(), (QStringList{"mediaOpen 3 " + kSlow, "mediaStop"})) << "closed after the open, never played";
    EXPECT_EQ(playout_->deckState(), DeckState::stopped);
    EXPECT_FALSE(playout_->currentItem());
}

// While the worker is held there is no opened file to act on, so seek and pause change what the
// start will do when it lands, and the playout reports those values meanwhile.
TEST_F(PlayoutOrderTest, PauseAndSeekDuringAnOpenApplyWhenItLands) {
    const MediaItemPtr slow = addItem(kSlow);
    slow->in = 1.5;
    const QFuture<PlayoutControl::Answer> start = playout_->play(slow);
    ASSERT_TRUE(slowOpenRunning());
    // Before the file is open the position is the item's in point, where the start would begin.
    EXPECT_EQ(playout_->position(), 1.5);

    playout_->seek(7.0);
    playout_->pause();
    EXPECT_EQ(playout_->deckState(), DeckState::paused);
    releaseAndSettle();
    ASSERT_TRUE(waitFor(start));
    // The later seek replaces the in point: there is one seek, to 7, and none to 1.5. As the start
    // was paused, neither "mediaPlay" nor "mediaPause" is sent.
    EXPECT_EQ(deckCalls(), (QStringList{"mediaOpen 3 " + kSlow, "mediaSeek 7"}));
    EXPECT_EQ(playout_->deckState(), DeckState::paused);
    EXPECT_EQ(playout_->position(), 7.0);

    ASSERT_TRUE(waitFor(playout_->togglePlay()));
    EXPECT_EQ(deckCalls().last(), "mediaPlay");
    EXPECT_EQ(playout_->deckState(), DeckState::playing);
}

TEST_F(PlayoutOrderTest, AFailedOpenAnswersWithTheFileAndLeavesNothingHalfStarted) {
    // A negative answer makes the open fail. The path is not the slow one, so the gate does not
    // hold it.
    core_.mediaOpenAnswer = -2;
    const MediaItemPtr broken = addItem("/media/broken.mp4");
    const QFuture<PlayoutControl::Answer> start = playout_->play(broken);
    ASSERT_TRUE(waitFor(start));
    EXPECT_EQ(start.result(), PlayoutControl::cannotPlayText("/media/broken.mp4"));
    EXPECT_EQ(playout_->deckState(), DeckState::stopped);
    EXPECT_FALSE(playout_->currentItem());
}

}  // namespace
