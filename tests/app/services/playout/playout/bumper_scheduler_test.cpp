// The bumper schedule and bumper videos against the real core (jingle player and media deck),
// with the schedule's time on a manual clock.
#include "playout_fixture.h"

namespace {

// Schedule time stands still unless a test moves it, while sounds and videos play in real time. A
// test therefore sets the clock and ticks the scheduler to make bumpers due, then calls
// finishBumper() to let them play out before moving on.
class BumperTest : public PlayoutFixture {
protected:
    void SetUp() override {
        PlayoutFixture::SetUp();
        clock_.setNow(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        // A jingle of an earlier test may still be sounding.
        EXPECT_TRUE(waitUntil([] { return Hollin::jingleState() != DeckState::playing; }));
    }

    BumperPtr addBumper(const QString& name, int interval, bool onlyLive = false, QStringList clips = {}) {
        const BumperPtr b = bumpers_.create(name);
        // An empty list is replaced by a 0.3 s sound, so a bumper without clips has to be made by
        // hand, as PreviewAnswers does.
        if (clips.isEmpty()) clips = {PlayoutFiles::get().sound("ident.wav", 0.3)};
        bumpers_.edit(b, [&](Bumper& x) {
            x.intervalMinutes = interval;
            x.onlyWhenLive = onlyLive;
            x.enabled = true;
            x.mode = BumperPlayMode::all;
            x.clips = clips;
        });
        return b;
    }

    // Moves the schedule's clock to hh:mm:ss and polls once.
    void pollAt(int h, int m, int s = 0) {
        clock_.setNow(QDateTime(QDate(2026, 3, 2), QTime(h, m, s)));
        bumperScheduler_->tick();
    }

    // Lets a playing bumper finish in real time (the clock stays where it is).
    void finishBumper() {
        // Needs a real timer, as clock_ does not move during the wait. After 10 s the loop gives
        // up and the check below fails instead of hanging.
        QDeadlineTimer deadline(10000);
        while (bumperScheduler_->playingBumper() && !deadline.hasExpired()) {
            // Scheduler, deck and event loop are all driven by hand here, so audio and video
            // bumpers can both reach their end.
            bumperScheduler_->tick();
            playout_->pollDeck();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(30);
        }
        EXPECT_FALSE(bumperScheduler_->playingBumper());
    }
};

TEST_F(BumperTest, FiresOneIntervalAfterItIsScheduledAndFollowsAChangedInterval) {
    const BumperPtr b = addBumper("Ident", 15);
    // The first poll puts the bumper on the schedule: 10:00 plus 15 minutes is 10:15.
    pollAt(10, 0);
    EXPECT_EQ(bumperScheduler_->nextDue(b), QDateTime(QDate(2026, 3, 2), QTime(10, 15)));
    struct Step {
        int m, s;
        int firedSoFar;
    };
    // The due moment itself counts: nothing at 10:14:59, fired at 10:15:00.
    for (const Step& st : {Step{14, 59, 0}, Step{15, 0, 1}}) {
        pollAt(10, st.m, st.s);
        EXPECT_EQ(fired_.size(), st.firedSoFar) << "10:" << st.m << ":" << st.s;
    }
    finishBumper();
    bumpers_.edit(b, [](Bumper& x) { x.intervalMinutes = 5; });
    pollAt(10, 20);
    // A changed interval counts from the poll that notices it, not from the last firing. Counting
    // from 10:15 would have made the bumper due at 10:20 already.
    EXPECT_EQ(bumperScheduler_->nextDue(b), QDateTime(QDate(2026, 3, 2), QTime(10, 25)));
    pollAt(10, 24, 59);
    EXPECT_EQ(fired_.size(), 1);
    pollAt(10, 25);
    EXPECT_EQ(fired_.size(), 2);
    finishBumper();
    pollAt(10, 30);
    EXPECT_EQ(fired_.size(), 3);
}

TEST_F(BumperTest, TwoDueInOnePollPlayOneAfterTheOtherInLibraryOrder) {
    const BumperPtr first = addBumper("First", 1);
    const BumperPtr second = addBumper("Second", 1);
    pollAt(10, 0);
    pollAt(10, 1);
    // Both are due at 10:01, but only the first starts; the second waits in the queue.
    ASSERT_EQ(fired_, QStringList{first->id});
    EXPECT_EQ(bumperScheduler_->queue(), QStringList{second->id});
    // The queued bumper starts and ends within this call, with the clock still at 10:01.
    finishBumper();
    EXPECT_EQ(fired_, (QStringList{first->id, second->id}));
}

TEST_F(BumperTest, AnOnlyLiveBumperWaitsForTheBroadcast) {
    const BumperPtr b = addBumper("Live only", 1, true);
    pollAt(10, 0);
    pollAt(10, 1);
    pollAt(10, 3);
    EXPECT_TRUE(fired_.isEmpty());
    EXPECT_LT(*bumperScheduler_->nextDue(b), clock_.now()) << "its time stays in the past";
    live_ = true;
    // Due since 10:01, it fires on the first poll after going live, one second later, without
    // waiting for another interval.
    pollAt(10, 3, 1);
    EXPECT_EQ(fired_, QStringList{b->id});
}

TEST_F(BumperTest, PreviewAnswers) {
    const BumperPtr empty = bumpers_.create("Empty");
    bumpers_.edit(empty, [](Bumper& x) { x.clips.clear(); });
    EXPECT_EQ(bumperScheduler_->previewBumper(empty), QStringLiteral("Add at least one clip first."));
    const BumperPtr b = addBumper("Ident", 15);
    // No message means that the preview has started, so the same request right after it is
    // refused.
    EXPECT_EQ(bumperScheduler_->previewBumper(b), std::nullopt);
    EXPECT_EQ(bumperScheduler_->previewBumper(b), QStringLiteral("A bumper is already playing — try again in a moment."));
    finishBumper();
}

class BumperVideoTest : public BumperTest {
protected:
    // The programme clip is 42 s in when the bumper comes.
    MediaItemPtr playAt42() {
        const MediaItemPtr clip = addItem(PlayoutFiles::get().clip("long.mp4", 50));
        EXPECT_EQ(played(playout_->play(clip)), std::nullopt);
        playout_->seek(42.0);
        EXPECT_TRUE(pollUntil([&] { return playout_->position() >= 42.0; }));
        return clip;
    }
};

TEST_F(BumperVideoTest, AVideoBumperTakesTheWholeCanvasThenTheClipPlaysOnFromWhereItWas) {
    const MediaItemPtr clip = playAt42();
    const BumperPtr b = addBumper("Video ident", 15, false, {PlayoutFiles::get().clip("ident.mp4", 1)});
    ASSERT_EQ(bumperScheduler_->previewBumper(b), std::nullopt);
    // Set as soon as the preview starts, whereas the overlay change comes only after the clip has
    // opened.
    EXPECT_TRUE(playout_->bumperVideo());
    ASSERT_TRUE(waitUntil([&] { return !overlaySyncs_.empty(); })) << "once the clip has opened";
    EXPECT_EQ(overlaySyncs_, std::vector<bool>{true}) << "the deck goes over everything";
    EXPECT_NE(playout_->currentItem(), clip);

    finishBumper();
    ASSERT_TRUE(waitUntilCurrent(clip));
    EXPECT_EQ(overlaySyncs_, (std::vector<bool>{true, false}));
    // Waits for the resumed position to settle, since a reopened clip may still report a time near
    // zero.
    ASSERT_TRUE(pollUntil([&] { return playout_->position() > 0.5; }));
    // The window allows for an inexact seek and some playing time, but a restart from the
    // beginning would fall outside it.
    EXPECT_GE(playout_->position(), 41.5);
    EXPECT_LT(playout_->position(), 45.0);
}

TEST_F(BumperVideoTest, AVideoBumperThatCannotBeOpenedResumesTheClipAtItsPosition) {
    const MediaItemPtr clip = playAt42();
    const BumperPtr b = addBumper("Broken ident", 15, false, {PlayoutFiles::get().broken("broken_ident.mp4")});
    // The preview still reports success, because the broken file is discovered only later, when
    // opening it fails.
    ASSERT_EQ(bumperScheduler_->previewBumper(b), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !playout_->bumperVideo(); })) << "once the open has failed";
    ASSERT_TRUE(waitUntilCurrent(clip));
    EXPECT_TRUE(overlaySyncs_.empty()) << "the deck never went over everything";
    ASSERT_TRUE(pollUntil([&] { return playout_->position() > 0.5; }));
    EXPECT_GE(playout_->position(), 41.5);
    EXPECT_LT(playout_->position(), 45.0);
    finishBumper();
}

}  // namespace
