// Playout wired into the engine, over the recording core: the play answers in their order, the
// deck's scene going to preview, and a video bumper laid over everything on the overlay scene
// and handing the deck back to the interrupted clip at its position.
#include "../engine_fixture.h"

#include "services/playout/bumper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace {

class EnginePlayoutTest : public ::testing::Test {
protected:
    // Removes every media deck the studio starts with, so that a test can check the answer given
    // without a deck and then knows which deck is used.
    void SetUp() override {
        ASSERT_TRUE(f.start());
        for (const SourcePtr& s : f.studio->sources())
            if (s->type == SourceType::mediaDeck) f.studio->removeSource(s);
        f.settle();
    }

    // Waits for the answer to a play request: no value means that playback was accepted, a text is
    // the message explaining why it was not.
    std::optional<QString> play(const MediaItemPtr& item = nullptr) {
        QFuture<std::optional<QString>> answer = f.engine->play(item);
        EXPECT_TRUE(waitFor(answer));
        return answer.result();
    }

    // Runs events (the deck opens on its own thread) until `done`.
    static bool settled(const std::function<bool()>& done) {
        // The deadline is five seconds of real time, independent of the fixture's manual clock.
        // The condition is evaluated once more at the end, so the result reflects the state on
        // return and not merely whether time ran out.
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    EngineFixture f;
};

TEST_F(EnginePlayoutTest, PlaysIntoTheDeckSourceAndAVideoBumperHandsTheDeckBackAtItsPosition) {
    EXPECT_EQ(play(), QStringLiteral("Add a \"Video file\" source first.")) << "before looking at the (empty) playlist";

    const SourcePtr deck = f.studio->addSource(SourceType::mediaDeck, {}, "Video file");
    // The deck needs a scene that shows it, since playing an item sends that scene to preview.
    LayerDef layer;
    layer.source = deck->id;
    const ScenePtr deckScene = f.studio->addScene("Playout", {layer});
    f.settle();
    const int deckSlot = f.slot(deck);
    ASSERT_GE(deckSlot, 0);
    EXPECT_EQ(play(), QStringLiteral("Add some videos or images to the playlist first."));

    auto clip = std::make_shared<MediaItem>(MediaItem::imported("/media/show.mp4", 60.0));
    f.playlists.active()->add({clip});
    // The recording core answers every poll with these values, so they are set before the clip is
    // played. The 42 seconds are the position that the bumper has to give back later.
    f.core.mediaStateAnswer = DeckState::playing;
    f.core.mediaPositionAnswer = 42.0;
    ASSERT_EQ(play(clip), std::nullopt);
    EXPECT_EQ(f.core.countOf(QStringLiteral("mediaOpen %1 /media/show.mp4").arg(deckSlot)), 1);
    EXPECT_EQ(f.studio->preview(), deckScene->id) << "the deck's scene goes to preview";
    f.clock.advance(200);  // one poll reads the position
    EXPECT_EQ(f.engine->position(), 42.0);

    const BumperPtr bumper = f.bumpers.create("Ident");
    f.bumpers.edit(bumper, [](Bumper& b) { b.clips = {"/media/ident.mp4"}; });
    EXPECT_EQ(f.engine->previewBumper(bumper), std::nullopt);
    EXPECT_EQ(f.engine->playingBumper(), bumper->id);
    // The deck opens on its own thread, so events have to run here; advancing the manual clock
    // alone would not bring the layer.
    ASSERT_TRUE(settled([&] { return bool(f.engine->mirror().bumperLayer()); })) << "the deck over every graphic, once open";
    EXPECT_EQ(f.core.countOf(QStringLiteral("sceneAddLayer -2 %1 contain 0 0 1 1 1").arg(deckSlot)), 1);

    // One poll has to see the end of the ident. The answer then returns to playing, because the
    // reopened clip is polled through the same value and would otherwise appear to have ended as
    // well.
    f.core.mediaStateAnswer = DeckState::ended;  // the ident ends
    f.clock.advance(200);
    f.core.mediaStateAnswer = DeckState::playing;
    ASSERT_TRUE(settled([&] { return f.core.countOf(QStringLiteral("mediaSeek 42")) == 1; })) << "the clip reopened";
    EXPECT_FALSE(f.engine->mirror().bumperLayer());
    EXPECT_EQ(f.engine->currentItem(), clip);
    // Two openings in all: the first play, and the reopening after the bumper.
    EXPECT_EQ(f.core.countOf(QStringLiteral("mediaOpen %1 /media/show.mp4").arg(deckSlot)), 2);
    EXPECT_EQ(f.core.countOf(QStringLiteral("mediaSeek 42")), 1) << "back where it was";
    // The bumper still counts as playing until a further poll has seen the clip running again.
    f.clock.advance(200);
    EXPECT_FALSE(f.engine->playingBumper()) << "the bumper is over";
}

TEST_F(EnginePlayoutTest, AnAudioBumperLeavesTheOverlaySceneAlone) {
    const SourcePtr deck = f.studio->addSource(SourceType::mediaDeck, {}, "Video file");
    f.settle();
    const BumperPtr bumper = f.bumpers.create("Jingle");
    // A sound clip goes through the core's jingle player, as the recorded jinglePlay call shows,
    // and does not take over the deck.
    f.bumpers.edit(bumper, [](Bumper& b) { b.clips = {"/media/sting.wav"}; });
    EXPECT_EQ(f.engine->previewBumper(bumper), std::nullopt);
    f.core.jingleStateAnswer = DeckState::playing;
    EXPECT_EQ(f.core.countOf(QStringLiteral("jinglePlay /media/sting.wav")), 1);
    // Renaming the deck makes the engine mirror the studio while the jingle plays, which is when a
    // bumper layer would turn up if one were wanted.
    f.studio->editSource(deck, [](SourceDef& s) { s.setName("Deck"); });  // a mirroring meanwhile
    f.settle();
    EXPECT_FALSE(f.engine->mirror().bumperLayer());
}

}  // namespace
