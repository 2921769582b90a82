// The lower third's slide in and out on the 16 ms step, its reversal, its auto-hide and its
// content redraws, against the real core with a manual clock.
#include "services/work/work_pools.h"
#include "graphics_fixture.h"

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <cmath>

namespace {

// Collects the progress of every pushed frame in the order of arrival. The tests count frames
// through progress_, so they clear it wherever a new count begins.
class LowerThirdTest : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        QObject::connect(&control_->lowerThirds(), &LowerThirdAnimation::pushed,
                         [this](const QString&, double progress) { progress_.push_back(progress); });
    }

    // Adds a hidden lower third and returns once its first drawing has arrived. Earlier animations
    // are finished first, because progress_ does not tell sources apart and a late frame of
    // another one would be taken for this drawing. Entries in extra replace the defaults of the
    // same name.
    SourcePtr addLowerThird(const QJsonObject& extra = {}) {
        settle();
        QJsonObject config{{"title", "Jane Doe"}, {"subtitle", "Host"}, {"visible", false}};
        for (auto it = extra.begin(); it != extra.end(); ++it) config.insert(it.key(), it.value());
        const SourcePtr s = add(SourceType::lowerThird, config);
        EXPECT_TRUE(waitUntil([&] { return progress_.size() == 1; }));  // the first content draw
        progress_.clear();
        return s;
    }

    // Lets every running animation finish and forgets what it pushed.
    void settle() {
        // One second is more than a whole slide, which takes 26 steps of 16 ms, or 416 ms.
        clock_.advance(1000);
        finishDrawings();
        progress_.clear();
    }

    // One 16 ms step, waiting until its frame reached the core.
    void step() {
        // The frame is drawn on a pool, so its arrival is awaited before the clock moves on; this
        // keeps one step to one recorded frame. A failed ASSERT leaves only this helper, and the
        // calling test carries on.
        const size_t before = progress_.size();
        clock_.advance(LowerThirdAnimation::kStepMs);
        ASSERT_TRUE(waitUntil([&] { return progress_.size() > before; }));
    }

    std::vector<double> progress_;
};

TEST_F(LowerThirdTest, ShowingPushesTwentySevenFramesFromZeroToOneThenStops) {
    const SourcePtr s = addLowerThird();
    edit(s, {{"visible", true}});
    // The edit itself brings the frame at progress 0, without any movement of the clock. With the
    // 26 steps that follow this makes 27 frames.
    ASSERT_TRUE(waitUntil([&] { return progress_.size() == 1; }));
    EXPECT_EQ(overlaySyncs_, 1) << "the first frame puts the layer on the overlay scene";
    for (int i = 0; i < LowerThirdAnimation::kSteps; ++i) step();

    ASSERT_EQ(progress_.size(), 27u);
    for (int i = 0; i <= 26; ++i) EXPECT_NEAR(progress_[i], i / 26.0, 1e-9) << "frame " << i;
    // 360 * 0.22 = 79.2, rounded to 79 rows, so a frame holds 640 * 79 * 4 = 202240 bytes.
    const int h = int(std::lround(kH * 0.22));
    const QByteArray gone = OverlayRenderer::lowerThirdFrame(s->config.toVariantMap(), kW, h, QString(), 0.0);
    EXPECT_EQ(gone, QByteArray(kW * h * 4, '\0')) << "nothing of it shows at progress 0";
    ASSERT_GE(output_.pushes.size(), 27u);
    // Counted from the end, because output_ also holds the content drawing made before the
    // slide-in.
    EXPECT_EQ(output_.pushes[output_.pushes.size() - 27].rgba, gone) << "the first frame of the slide-in";
    EXPECT_FALSE(control_->lowerThirds().animating(s->id));
    // 500 ms would be room for 31 more steps if the timer were still running.
    clock_.advance(500);
    drainEvents();
    EXPECT_EQ(progress_.size(), 27u) << "nothing after the last step";
    EXPECT_EQ(output_.pushes.back().w, kW);
    EXPECT_EQ(output_.pushes.back().h, int(std::lround(kH * 0.22)));
}

TEST_F(LowerThirdTest, HidingHalfWayShownReversesFromWhereItIsInTwentySixSteps) {
    const SourcePtr s = addLowerThird();
    edit(s, {{"visible", true}});
    ASSERT_TRUE(waitUntil([&] { return progress_.size() == 1; }));
    for (int i = 0; i < 10; ++i) step();
    // Ten of 26 steps, about 0.385 of the way in.
    const double reached = 10 / 26.0;
    EXPECT_NEAR(*control_->lowerThirds().progress(s->id), reached, 1e-9);

    progress_.clear();
    edit(s, {{"visible", false}});
    ASSERT_TRUE(waitUntil([&] { return progress_.size() == 1; }));
    EXPECT_NEAR(progress_[0], reached, 1e-9) << "the reversal starts where the slide-in was";
    // Taken after the first frame of the reversal, so that the difference below shows only the
    // sync made when the slide-out ends.
    const int syncsBefore = overlaySyncs_;
    for (int i = 0; i < 26; ++i) step();
    ASSERT_EQ(progress_.size(), 27u);
    // The way back takes the full 26 steps whatever the starting point, so each one is smaller:
    // about 0.385 / 26 = 0.0148. After 13 steps the progress is about 0.192.
    for (int i = 1; i <= 26; ++i) EXPECT_NEAR(progress_[i], reached * (1 - i / 26.0), 1e-9);
    EXPECT_EQ(overlaySyncs_, syncsBefore + 1) << "the layer leaves the overlay scene at the end";

    // Shown again from fully hidden: from 0, not from the reversal's start.
    progress_.clear();
    edit(s, {{"visible", true}});
    ASSERT_TRUE(waitUntil([&] { return progress_.size() == 1; }));
    EXPECT_NEAR(progress_[0], 0.0, 1e-9);
}

TEST_F(LowerThirdTest, AutoHide) {
    struct Case {
        const char* name;
        QJsonObject config;
        // No value means that the lower third is expected to stay visible.
        std::optional<int> hidesAfterMs;
    };
    const Case cases[] = {
        {"1 s is held 2 s", {{"autoHide", true}, {"autoHideSec", 1}}, 2000},
        {"90 s is held 60 s", {{"autoHide", true}, {"autoHideSec", 90}}, 60000},
        {"default 6 s", {{"autoHide", true}}, 6000},
        {"off", {{"autoHide", false}, {"autoHideSec", 3}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourcePtr s = addLowerThird(c.config);
        edit(s, {{"visible", true}});
        if (!c.hidesAfterMs) {
            EXPECT_FALSE(control_->lowerThirds().autoHidePending(s->id));
            // Twice the longest hold of 60 seconds, so a timer started by mistake would have fired
            // by now.
            clock_.advance(120000);
            EXPECT_TRUE(s->get<bool>("visible", false));
            continue;
        }
        // Stops one millisecond short of the hold and then takes the last one, which pins the time
        // exactly. It runs from the edit that shows the graphic, not from the end of the slide-in.
        clock_.advance(*c.hidesAfterMs - 1);
        EXPECT_TRUE(s->get<bool>("visible", false));
        clock_.advance(1);
        EXPECT_FALSE(s->get<bool>("visible", false)) << "hidden through the library, so it is saved";
        EXPECT_FALSE(control_->lowerThirds().autoHidePending(s->id));
        // Gives the slide-out time to end before the next case adds its own source.
        clock_.advance(1000);
        drainEvents();
    }
}

TEST_F(LowerThirdTest, HidingByHandCancelsTheAutoHide) {
    const SourcePtr s = addLowerThird({{"autoHide", true}, {"autoHideSec", 10}});
    edit(s, {{"visible", true}});
    clock_.advance(4000);
    edit(s, {{"visible", false}});
    EXPECT_FALSE(control_->lowerThirds().autoHidePending(s->id));
    // Now at 7 s. The first timer would have fired at 10 s, but the graphic is still visible at 16
    // s and hides at 17 s, ten seconds after it was shown again.
    clock_.advance(3000);
    edit(s, {{"visible", true}});  // shown again: a fresh 10 s, not what was left of the first
    clock_.advance(9000);
    EXPECT_TRUE(s->get<bool>("visible", false));
    clock_.advance(1000);
    EXPECT_FALSE(s->get<bool>("visible", false));
}

TEST_F(LowerThirdTest, EditingTheTextOfAShownLowerThirdRedrawsItOnceWithoutAnimation) {
    const SourcePtr s = addLowerThird();
    edit(s, {{"visible", true}});
    // Completes the slide-in and clears progress_, so that the next frame recorded is the redraw
    // for the new text.
    settle();
    ASSERT_FALSE(control_->lowerThirds().animating(s->id));
    output_.pushes.clear();

    edit(s, {{"title", "John Roe"}});
    ASSERT_TRUE(waitUntil([&] { return progress_.size() == 1; }));
    EXPECT_EQ(progress_[0], 1.0);
    EXPECT_FALSE(control_->lowerThirds().animating(s->id));
    // The height is taken from the push itself, so this comparison checks the picture and not its
    // size.
    const QByteArray expected = OverlayRenderer::lowerThirdFrame(s->config.toVariantMap(), kW, output_.pushes[0].h, QString(), 1.0);
    EXPECT_TRUE(output_.pushes[0].rgba == expected) << "the new text, straight alpha";
}

TEST_F(LowerThirdTest, AStaleRedrawIsNeverPushedOverANewerOne) {
    const SourcePtr s = addLowerThird();
    output_.pushes.clear();
    // Three redraws started back to back (as three quick edits reach the engine): all three
    // drawings run side by side on the pool and only the newest may land.
    std::vector<QFuture<void>> configured;
    {
        PoolHold hold;  // none of the drawings can finish before all three are asked for
        for (const char* title : {"First", "Second", "Third"}) {
            // Written straight into the source and not through the library: no change is
            // signalled, so mirror() does not run and each title leads to exactly one configure
            // call.
            s->config.insert("title", title);
            configured.push_back(control_->configure(s, slot(s)));
        }
    }
    // Waited for only after the block has ended, because the drawings cannot run while the hold
    // occupies the pool threads.
    for (const QFuture<void>& f : configured) ASSERT_TRUE(waitFor(f));
    finishDrawings();

    // The source is hidden, yet its content is drawn at full progress.
    const QByteArray newest =
        OverlayRenderer::lowerThirdFrame(s->config.toVariantMap(), kW, int(std::lround(kH * 0.22)), QString(), 1.0);
    ASSERT_EQ(output_.pushes.size(), 1u) << "the older drawings are dropped";
    EXPECT_TRUE(output_.pushes.back().rgba == newest);
}

TEST_F(LowerThirdTest, ADrawingForAReplacedNativeSourceIsDropped) {
    const SourcePtr s = addLowerThird();
    output_.pushes.clear();
    {
        PoolHold hold;  // the drawing cannot finish before its native source is replaced
        edit(s, {{"title", "Elsewhere"}});
        // Created while the old source still exists, so that the two cannot share a number. Once
        // slots_ points to the new one, the slotOf hook no longer returns the slot the drawing was
        // started for. TearDown destroys the replacement through slots_, so only the old source is
        // destroyed here.
        const int replacement = GraphicsOutput::native().createOverlaySource("replacement");
        const int old = slots_[s->id];
        slots_[s->id] = replacement;
        GraphicsOutput::native().destroySource(old);
    }
    finishDrawings();
    EXPECT_TRUE(output_.pushes.empty());
}

}  // namespace
