/*
 * Feeds source configurations, picture sizes and canvases to overlayRect and overlayVisible and
 * compares the answers with hand-worked values. Rectangles are fractions of the canvas, so a width
 * measured in canvas heights is scaled by height over width before it becomes an x or w. One table
 * drives the placement test through expectNear; two shorter tests cover source types that get no
 * rectangle and the default visibility. The tests share no state and start no engine.
 */
#include "services/engine/overlay_layout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
    const char* what;
    SourceType type;
    QJsonObject config;
    int pictureW;
    int pictureH;
    OverlayCanvas canvas;
    OverlayRect expected;
};

// The tolerance of 1e-9 absorbs rounding, since some expected fractions are themselves computed,
// such as 1 - 1920.0 / 4000 = 0.52. The trace adds the row's label to whichever field fails.
void expectNear(const OverlayRect& got, const OverlayRect& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.w, want.w, 1e-9);
    EXPECT_NEAR(got.h, want.h, 1e-9);
    EXPECT_NEAR(got.opacity, want.opacity, 1e-9);
    EXPECT_EQ(got.fit, want.fit);
    EXPECT_NEAR(got.cropRight, want.cropRight, 1e-9);
}

TEST(OverlayLayout, PlacesEachOverlayTypeOnTheCanvas) {
    const OverlayCanvas hd{1920, 1080, false, 0};
    const OverlayCanvas hdTicker{1920, 1080, true, 0};
    // A 192 px heading on a 1920 px canvas starts the ticker at 0.1 and leaves 1728 px, so a 3456
    // px strip loses half its width and a 1000 px strip loses nothing. A visible ticker lifts the
    // lower third by the ticker's height: 0.78 - 0.075 = 0.705. A square logo of size 0.12 is 0.12
    // * 1080 / 1920 = 0.0675 wide.
    const LayoutCase cases[] = {
        {"lower third across the bottom", SourceType::lowerThird, {}, 1920, 238, hd,
         {0, 0.78, 1, 0.22, 1, LayerFit::stretch, 0}},
        {"lower third above a visible ticker", SourceType::lowerThird, {}, 1920, 238, hdTicker,
         {0, 0.705, 1, 0.22, 1, LayerFit::stretch, 0}},
        {"ticker strip wider than the canvas is cut on the right", SourceType::ticker, {}, 4000, 81, hd,
         {0, 0.925, 1, 0.075, 1, LayerFit::stretch, 1 - 1920.0 / 4000}},
        {"ticker beside its heading plate", SourceType::ticker, {}, 1000, 81, {1920, 1080, true, 192},
         {0.1, 0.925, 0.9, 0.075, 1, LayerFit::stretch, 0}},
        {"ticker beside its heading, strip cut to the rest", SourceType::ticker, {}, 3456, 81,
         {1920, 1080, true, 192}, {0.1, 0.925, 0.9, 0.075, 1, LayerFit::stretch, 0.5}},
        {"clock in the top-left corner, margins in canvas heights", SourceType::clock, {}, 200, 54, hd,
         {0.02 * 1080 / 1920, 0.03, 200.0 / 54 * 0.075 * 1080 / 1920, 0.075, 1, LayerFit::contain, 0}},
        {"clock without a picture yet", SourceType::clock, {}, 0, 0, hd,
         {0.02 * 1080 / 1920, 0.03, 0.15, 0.075, 1, LayerFit::contain, 0}},
        {"logo bottom left, square picture", SourceType::logo, {{"corner", 2}, {"size", 0.12}}, 512, 512, hd,
         {0.016875, 0.85, 0.0675, 0.12, 0.9, LayerFit::contain, 0}},
        {"logo top right by default", SourceType::logo, {}, 512, 512, hd,
         {1 - 0.0675 - 0.016875, 0.03, 0.0675, 0.12, 0.9, LayerFit::contain, 0}},
        {"logo bottom right, wide picture, own opacity", SourceType::logo,
         {{"corner", 3}, {"size", 0.2}, {"opacity", 0.5}}, 400, 200, {1000, 1000, false, 0},
         {1 - 0.4 - 0.03, 0.77, 0.4, 0.2, 0.5, LayerFit::contain, 0}},
        {"logo without a picture counts as square", SourceType::logo, {{"corner", 0}}, 0, 300, hd,
         {0.016875, 0.03, 0.0675, 0.12, 0.9, LayerFit::contain, 0}},
    };
    for (const LayoutCase& c : cases) {
        const SourceDef source(QStringLiteral("s"), QStringLiteral("S"), c.type, c.config);
        const auto rect = overlayRect(source, c.pictureW, c.pictureH, c.canvas);
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(rect) << c.what;
        expectNear(*rect, c.expected, c.what);
    }
}

TEST(OverlayLayout, OtherTypesGetNoOverlayLayer) {
    for (const SourceType type : {SourceType::camera, SourceType::holding, SourceType::image, SourceType::presenter}) {
        const SourceDef source(QStringLiteral("s"), QStringLiteral("S"), type);
        EXPECT_FALSE(overlayRect(source, 100, 100, {})) << sourceTypeName(type).toStdString();
    }
}

TEST(OverlayLayout, OnlyTheLogoIsVisibleWithoutAVisibleKey) {
    // The empty configurations pin the default of each type; the rows with a boolean show that it
    // overrides the default both ways, hiding a logo and showing a clock.
    struct Case {
        SourceType type;
        QJsonObject config;
        bool visible;
    } cases[] = {
        {SourceType::logo, {}, true},
        {SourceType::lowerThird, {}, false},
        {SourceType::ticker, {}, false},
        {SourceType::clock, {}, false},
        {SourceType::logo, {{"visible", false}}, false},
        {SourceType::clock, {{"visible", true}}, true},
        {SourceType::ticker, {{"visible", "yes"}}, false},  // not a flag: the default
    };
    for (const Case& c : cases) {
        const SourceDef source(QStringLiteral("s"), QStringLiteral("S"), c.type, c.config);
        EXPECT_EQ(overlayVisible(source), c.visible) << sourceTypeName(c.type).toStdString();
    }
}

}  // namespace
