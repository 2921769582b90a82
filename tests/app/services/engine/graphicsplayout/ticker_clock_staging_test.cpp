// The ticker's strip, scrolling and heading plate; the clock redrawn on the minute; staging on
// the preview-only overlay scene. Real core, manual clock.
#include "services/work/work_pools.h"
#include "graphics_fixture.h"

#include "services/graphics/overlay_renderer/frame_raster.h"

#include <QJsonArray>
#include <cmath>

namespace {

// Two items with different titles, so the heading has to change once as the strip passes from the
// first to the second.
QJsonArray titledItems() {
    return QJsonArray{QJsonObject{{"title", "News"}, {"text", "Markets open higher"}},
                      QJsonObject{{"title", "Sport"}, {"text", "Home side wins the cup"}}};
}

// Records the title of each heading pushed and counts the strips. The two are kept apart because a
// strip can be redrawn without a new heading, and a heading without a new strip.
class TickerTest : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        QObject::connect(&control_->tickers(), &TickerControl::headPushed,
                         [this](const QString&, const QString& title) { heads_.push_back(title); });
        QObject::connect(&control_->tickers(), &TickerControl::stripPushed,
                         [this](const QString&, int, int) { ++strips_; });
    }
    std::vector<QString> heads_;
    int strips_ = 0;
};

TEST_F(TickerTest, TheHeadingFollowsTheItemPassingAndIsDrawnOnlyWhenItsTitleChanges) {
    const SourcePtr t = add(SourceType::ticker, {{"items", titledItems()}, {"visible", true}, {"speed", 120}});
    ASSERT_TRUE(waitUntil([&] { return heads_.size() == 1; }));
    EXPECT_EQ(strips_, 1);
    // The speed is given for a picture 1920 pixels wide and scaled to the canvas: 120 * 640 / 1920
    // = 40 pixels per second.
    EXPECT_DOUBLE_EQ(output_.lastScroll, 120.0 * kW / 1920.0);
    ASSERT_EQ(output_.created.size(), 1u);
    EXPECT_EQ(output_.created[0], t->name() + " title");
    EXPECT_EQ(heads_[0], "News");
    EXPECT_GT(control_->tickers().headWidth(t->id), 0);

    const int h = control_->tickers().height();
    // Draws the same strip directly to learn where its first item ends, as that depends on the
    // width of the rendered text.
    const TickerStrip strip = OverlayRenderer::ticker(t->config.toVariantMap(), kW, h);
    ASSERT_EQ(strip.spans.size(), 2);
    const double speed = 120.0 * kW / 1920.0;
    // Turns the end of the first item from pixels into milliseconds, rounded up. At 40 pixels per
    // second an end at 200 pixels would be reached after 5000 ms.
    const int firstEndsMs = int(std::ceil(strip.spans[0].end / speed * 1000));

    clock_.advance(firstEndsMs - 250);  // several polls, the same title
    finishDrawings();
    EXPECT_EQ(heads_.size(), 1u) << "polled five times a second, drawn only on a change";
    // From 250 ms before the end of the first item to 200 ms after it. That is one polling
    // interval at five polls a second, so a poll falls within the second item.
    clock_.advance(450);
    ASSERT_TRUE(waitUntil([&] { return heads_.size() == 2; }));
    EXPECT_EQ(heads_[1], "Sport");
    // Two pushes to the plate's own native source, one for each title.
    const int head = *control_->tickers().headSlot(t->id);
    EXPECT_EQ(output_.pushesTo(head), 2);
}

TEST_F(TickerTest, TheHeadingAppearsWithTheFirstTitleAndLeavesWithTheLast) {
    const SourcePtr t = add(SourceType::ticker, {{"text", "Plain text only"}, {"visible", true}});
    ASSERT_TRUE(waitUntil([&] { return strips_ == 1; }));
    drainEvents();
    EXPECT_FALSE(control_->tickers().headSlot(t->id)) << "no titles, no heading plate";
    EXPECT_EQ(control_->tickers().headWidth(t->id), 0);
    // The fixture's hasOverlayLayer hook answers from this set; nothing else fills it, so the test
    // has to say that the layer is there.
    onOverlay_.insert(t->id);  // the strip's layer is on the overlay scene

    const int syncs = overlaySyncs_;
    edit(t, {{"items", titledItems()}});
    ASSERT_TRUE(waitUntil([&] { return heads_.size() == 1; }));
    drainEvents();
    ASSERT_TRUE(control_->tickers().headSlot(t->id));
    EXPECT_EQ(overlaySyncs_, syncs + 1) << "the strip moves right by the plate's width";
    const int head = *control_->tickers().headSlot(t->id);

    edit(t, {{"items", QJsonArray{QJsonObject{{"text", "Untitled item"}}}}});
    // The third strip: plain text, titled items and now the untitled one. No heading is pushed
    // this time, so the strip count is what shows that the edit was handled.
    ASSERT_TRUE(waitUntil([&] { return strips_ == 3; }));
    drainEvents();
    EXPECT_FALSE(control_->tickers().headSlot(t->id));
    ASSERT_EQ(headLayersRemoved_.size(), 1u) << "its layers leave every scene";
    EXPECT_EQ(headLayersRemoved_[0], t->id);
    EXPECT_EQ(output_.destroyed, std::vector<int>{head});
    EXPECT_EQ(overlaySyncs_, syncs + 2) << "the strip moves back to the left edge";
    const size_t headsBefore = heads_.size();
    // Time for about 25 polls, had the timer kept running.
    clock_.advance(5000);
    finishDrawings();
    EXPECT_EQ(heads_.size(), headsBefore) << "the heading timer is gone";
}

TEST_F(TickerTest, OnlyTheNewestStripIsPushed) {
    const SourcePtr t = add(SourceType::ticker, {{"text", "One"}, {"visible", true}});
    ASSERT_TRUE(waitUntil([&] { return strips_ == 1; }));
    output_.pushes.clear();
    std::vector<QFuture<void>> configured;
    {
        PoolHold hold;  // neither drawing can finish before both are asked for
        for (const char* text : {"Two", "Three, the newest"}) {
            // Changed on the source itself, without the library's signal, so that only the
            // explicit configure call below starts a drawing.
            t->config.insert("text", text);
            configured.push_back(control_->configure(t, slot(t)));
        }
    }
    for (const QFuture<void>& f : configured) ASSERT_TRUE(waitFor(f));
    finishDrawings();
    TickerStrip newest = OverlayRenderer::ticker(t->config.toVariantMap(), kW, control_->tickers().height());
    // The renderer returns the strip with premultiplied alpha while the native source receives
    // straight alpha, so it is converted before the bytes are compared.
    overlay::premultipliedToStraight(newest.rgba);
    ASSERT_EQ(output_.pushesTo(slot(t)), 1) << "the older strip is dropped";
    EXPECT_TRUE(output_.pushes.back().rgba == newest.rgba);
}

// Counts drawings by source id, so that the visible and the hidden clock can be told apart.
class ClockTest : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        QObject::connect(&control_->clocks(), &ClockOverlay::pushed,
                         [this](const QString& id, int, int) { ++drawn_[id]; });
    }
    std::map<QString, int> drawn_;
};

TEST_F(ClockTest, VisibleClocksAreRedrawnOnceWhenTheMinuteChangesAndHiddenOnesNever) {
    // Two seconds before the hour, so that the ticks below fall on both sides of a minute change.
    clock_.setNow(QDateTime(QDate(2026, 3, 2), QTime(12, 59, 58)));
    const SourcePtr shown = add(SourceType::clock, {{"visible", true}, {"format", "HH:mm"}});
    const SourcePtr hidden = add(SourceType::clock, {{"visible", false}, {"format", "HH:mm"}});
    // Configuring a clock draws it once, even when it is hidden; both drawings are awaited so that
    // they are not mistaken for redraws by a tick.
    ASSERT_TRUE(waitUntil([&] { return drawn_[shown->id] == 1 && drawn_[hidden->id] == 1; }));
    control_->tickClock();  // the first tick takes the minute (12:59) and redraws
    ASSERT_TRUE(waitUntil([&] { return drawn_[shown->id] == 2; }));
    // Taken after the first tick, so that the layout check below covers only the change to 13:00.
    const size_t layoutsBefore = layouts_.size();

    clock_.advance(1000);  // 12:59:59
    control_->tickClock();
    clock_.advance(1000);  // 13:00:00
    control_->tickClock();
    clock_.advance(1000);  // 13:00:01
    control_->tickClock();
    finishDrawings();
    // The three are the drawing on configuration, the one on the first tick and the one at 13:00.
    // The ticks at 12:59:59 and 13:00:01 find the minute unchanged and add none.
    EXPECT_EQ(drawn_[shown->id], 3) << "one redraw for the new minute";
    EXPECT_EQ(drawn_[hidden->id], 1) << "only its configuration drew it";
    ASSERT_EQ(layouts_.size(), layoutsBefore + 1) << "laid out again: its width may change";
    EXPECT_EQ(layouts_.back().scene, kOverlayScene);
}

class StagingTest : public GraphicsFixture {};

TEST_F(StagingTest, StagingWithAnEmptyPreviewPutsTheProgrammeOnPreviewAndLaysTheGraphicOnTheStagingScene) {
    ASSERT_TRUE(library_->programScene());
    // Staging puts the programme scene on preview here because nothing is there; the preview hook
    // records which scene was asked for.
    library_->setPreview(nullptr);
    const SourcePtr lt = add(SourceType::lowerThird, {{"title", "Guest"}, {"visible", false}});
    ASSERT_TRUE(waitUntil([&] { return output_.pushesTo(slot(lt)) == 1; }));

    control_->stagePresenterPreview(lt);
    EXPECT_EQ(previewed_, library_->programScene());
    ASSERT_EQ(layouts_.size(), 1u);
    EXPECT_EQ(layouts_[0].scene, kStagingScene);
    // The lower third is still hidden in its configuration, so its staged layout is requested with
    // the forced flag set.
    EXPECT_TRUE(layouts_[0].forced);
    EXPECT_EQ(layouts_[0].w, kW);
    EXPECT_EQ(layouts_[0].h, int(std::lround(kH * 0.22)));
    ASSERT_TRUE(control_->stagedLayers().contains(lt->id));
    // Read before going live, which drops the entry. The number comes from the fixture's
    // layoutOverlay hook, 1000 plus the count of layouts so far, so it is 1001 here.
    const int layer = control_->stagedLayers().value(lt->id);

    // Going live removes the staged layer from the staging scene and makes the graphic visible
    // through its stored configuration.
    control_->pushPresenterLive(lt);
    EXPECT_FALSE(control_->stagedLayers().contains(lt->id));
    ASSERT_FALSE(output_.removedLayers.empty());
    EXPECT_EQ(output_.removedLayers.back(), std::make_pair(kStagingScene, layer));
    EXPECT_TRUE(lt->get<bool>("visible", false));
}

// A holding graphic is not an overlay type, so staging it neither asks for a layout nor leaves an
// entry among the staged layers.
TEST_F(StagingTest, OnlyOverlayTypesGetAStagedLayer) {
    const SourcePtr holding = add(SourceType::holding, {{"title", "Back soon"}});
    control_->stagePresenterPreview(holding);
    EXPECT_TRUE(layouts_.empty());
    EXPECT_TRUE(control_->stagedLayers().isEmpty());
}

}  // namespace
