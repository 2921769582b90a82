// Scenes and layers on a small canvas with known pixels: backgrounds, fit, crop, opacity,
// straight alpha, rounded corners, order, visibility, scrolling and caller values that are
// out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "video_test_support.h"

namespace {

using video_test::at;
using video_test::Pixel;
using video_test::solid;

const Pixel kBlack{0, 0, 0, 255};
const Pixel kWhite{255, 255, 255, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

class LayersTest : public video_test::CompositorFixture {
protected:
    void SetUp() override {
        CompositorFixture::SetUp();
        scene = qmx_scene_create("main");
        ASSERT_EQ(0, qmx_program_set(scene, 0, 0));
    }
    Pixel drawnAt(int x, int y) {
        drawNext();
        return programmeAt(x, y);
    }
    int scene = -1;
};

TEST_F(LayersTest, EmptySceneShowsItsBackgroundOpaque) {
    EXPECT_EQ(kBlack, drawnAt(3, 3));
    qmx_scene_set_background(scene, 0x00FF0000u);
    EXPECT_EQ(kRed, drawnAt(15, 15));
}

TEST_F(LayersTest, SceneAndLayerTablesAndTheirLimits) {
    for (int i = 1; i < 32; ++i) ASSERT_EQ(i, qmx_scene_create(nullptr));
    EXPECT_EQ(-1, qmx_scene_create("33rd"));
    qmx_scene_destroy(31);
    EXPECT_EQ(-1, qmx_scene_add_layer(31, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(-1, qmx_scene_add_layer(40, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(-1, qmx_scene_add_layer(-1, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(0, qmx_scene_add_layer(QMX_SCENE_OVERLAY, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(0, qmx_scene_add_layer(QMX_SCENE_PREVIEW_OVERLAY, 0, 0, 0, 1, 1, 1, 0));
    for (int i = 0; i < 24; ++i) ASSERT_EQ(i, qmx_scene_add_layer(scene, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(-1, qmx_scene_add_layer(scene, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(24, qmx_layer_count(scene));
    qmx_layer_set_visible(scene, 3, 0);
    EXPECT_EQ(24, qmx_layer_count(scene));  // hidden layers still count
    qmx_layer_remove(scene, 3);
    qmx_layer_remove(scene, -1);
    qmx_layer_remove(scene, 24);
    EXPECT_EQ(23, qmx_layer_count(scene));
    EXPECT_EQ(3, qmx_scene_add_layer(scene, 0, 0, 0, 1, 1, 1, 0));
    qmx_scene_clear(scene);
    EXPECT_EQ(0, qmx_layer_count(scene));
    EXPECT_EQ(0, qmx_layer_count(77));
}

TEST_F(LayersTest, LaterLayersLieOnTopUntilReordered) {
    const int red = solidSource(kRed);
    const int blue = solidSource(kBlue);
    const int first = qmx_scene_add_layer(scene, red, 0, 0, 1, 1, 1, 0);
    qmx_scene_add_layer(scene, blue, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(kBlue, drawnAt(8, 8));
    qmx_layer_set_order(scene, first, 10);
    EXPECT_EQ(kRed, drawnAt(8, 8));
    // The next layer takes the order after the highest (11), so it lies on top again.
    const int white = solidSource(kWhite);
    const int third = qmx_scene_add_layer(scene, white, 0, 0, 0.5f, 0.5f, 1, 0);
    EXPECT_EQ(kWhite, drawnAt(2, 2));
    qmx_layer_set_visible(scene, third, 0);
    EXPECT_EQ(kRed, drawnAt(2, 2));
}

TEST_F(LayersTest, RectangleIsRoundedToWholePixels) {
    const int red = solidSource(kRed);
    const int layer = qmx_scene_add_layer(scene, red, 0.25f, 0.5f, 0.5f, 0.25f, 1, 0);
    drawNext();
    const std::vector<uint8_t> px = programme();
    EXPECT_EQ(kBlack, at(px, 16, 3, 9));
    EXPECT_EQ(kRed, at(px, 16, 4, 8));
    EXPECT_EQ(kRed, at(px, 16, 11, 11));
    EXPECT_EQ(kBlack, at(px, 16, 12, 11));
    EXPECT_EQ(kBlack, at(px, 16, 4, 12));
    qmx_layer_set_rect(scene, layer, 0, 0, 0.125f, 0.125f);
    EXPECT_EQ(kRed, drawnAt(1, 1));
    EXPECT_EQ(kBlack, drawnAt(2, 2));
}

// A 16:9 colour source on a square 16 x 16 canvas.
TEST_F(LayersTest, ContainLetterboxesAndCentres) {
    const int colour = qmx_source_create(4, "colour");
    qmx_source_set_color(colour, 0xFF0000FFu);
    const int layer = qmx_scene_add_layer(scene, colour, 0, 0, 1, 1, 1, 1);
    drawNext();
    // Height 16 / (16 / 9) = 9 rows, moved down by 3.5: rows 4 to 12 once rounded.
    std::vector<uint8_t> px = programme();
    EXPECT_EQ(kBlack, at(px, 16, 8, 3));
    EXPECT_EQ(kBlue, at(px, 16, 0, 4));
    EXPECT_EQ(kBlue, at(px, 16, 15, 12));
    EXPECT_EQ(kBlack, at(px, 16, 8, 13));
    // Stretch fills the square.
    qmx_layer_set_fit(scene, layer, 0);
    EXPECT_EQ(kBlue, drawnAt(8, 0));
    qmx_layer_set_fit(scene, layer, 7);  // unknown fits stretch
    EXPECT_EQ(kBlue, drawnAt(8, 15));
}

TEST_F(LayersTest, CoverFillsAndLosesEqualPartsLeftAndRight) {
    // 16 x 9 picture whose red value grows by 16 per column.
    std::vector<uint8_t> ramp(16 * 9 * 4);
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 16; ++c) {
            uint8_t* p = &ramp[(r * 16 + c) * 4];
            p[0] = static_cast<uint8_t>(c * 16);
            p[3] = 255;
        }
    }
    const int s = sourceWith(ramp, 16, 9);
    qmx_scene_add_layer(scene, s, 0, 0, 1, 1, 1, 2);
    drawNext();
    const std::vector<uint8_t> px = programme();
    // Rows from top to bottom are covered; the visible columns are 3.5 to 12.5.
    for (int y : {0, 15}) EXPECT_EQ(255, at(px, 16, 8, y)[3]);
    const int left = at(px, 16, 0, 8)[0];
    const int right = at(px, 16, 15, 8)[0];
    EXPECT_GE(left, 3 * 16);
    EXPECT_LE(left, 4 * 16);
    EXPECT_NEAR(left + right, 15 * 16, 3);  // symmetric around the picture's centre
    EXPECT_EQ(at(px, 16, 0, 0), at(px, 16, 0, 15));
}

TEST_F(LayersTest, CropShowsThePartLeftOver) {
    std::vector<uint8_t> numbered(8 * 8 * 4);
    for (int i = 0; i < 64; ++i) {
        numbered[i * 4] = static_cast<uint8_t>(i % 8);
        numbered[i * 4 + 1] = static_cast<uint8_t>(i / 8);
        numbered[i * 4 + 3] = 255;
    }
    const int s = sourceWith(numbered, 8, 8);
    const int layer = qmx_scene_add_layer(scene, s, 0, 0, 0.25f, 0.25f, 1, 0);
    qmx_layer_set_crop(scene, layer, 0.25f, 0.25f, 0.25f, 0.25f);
    drawNext();
    const std::vector<uint8_t> px = programme();
    // The middle half (columns and rows 2 to 5) one to one into the 4 x 4 rectangle.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(x + 2, at(px, 16, x, y)[0]);
            ASSERT_EQ(y + 2, at(px, 16, x, y)[1]);
        }
    }
    EXPECT_EQ(kBlack, at(px, 16, 4, 0));
}

TEST_F(LayersTest, OpacityMixesAndTinyOpacityIsSkipped) {
    const int white = solidSource(kWhite);
    const int layer = qmx_scene_add_layer(scene, white, 0, 0, 1, 1, 0.5f, 0);
    // op 128, weight 255 * 128 / 255 = 128: (0 * 127 + 255 * 128) / 255 = 128.
    EXPECT_EQ((Pixel{128, 128, 128, 255}), drawnAt(5, 5));
    qmx_layer_set_opacity(scene, layer, 0.001f);
    EXPECT_EQ(kBlack, drawnAt(5, 5));
    qmx_layer_set_opacity(scene, layer, 3.0f);  // above 1 draws as 1
    EXPECT_EQ(kWhite, drawnAt(5, 5));
}

TEST_F(LayersTest, OpaquePixelsCoverExactlyScaledOrNot) {
    // An RGBA picture (not flagged opaque) scaled up 2x, and one drawn one to one.
    const int scaled = solidSource(kWhite, 8, 8);
    qmx_scene_add_layer(scene, scaled, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(kWhite, drawnAt(7, 7));
    qmx_scene_clear(scene);
    const int exact = solidSource(kWhite, 16, 16);
    qmx_scene_add_layer(scene, exact, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(kWhite, drawnAt(7, 7));
    // A YUV picture drawn one to one takes the row copy.
    qmx_scene_clear(scene);
    const int cam = qmx_source_create(0, "cam");
    std::vector<uint8_t> luma(16 * 16, 235), uv(16 * 8, 128);
    ASSERT_EQ(0, qmx_source_push_nv12(cam, luma.data(), 16, uv.data(), 16, 16, 16, 0));
    qmx_scene_add_layer(scene, cam, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(kWhite, drawnAt(15, 15));
}

TEST_F(LayersTest, StraightAlphaMixesByTheSampledAlpha) {
    qmx_scene_set_background(scene, 0x000064u);
    const int s = solidSource({200, 100, 50, 128});
    qmx_scene_add_layer(scene, s, 0, 0, 1, 1, 1, 0);
    // Weight 128: (D * 127 + C * 128) / 255 per colour, alpha 255.
    EXPECT_EQ((Pixel{100, 50, 74, 255}), drawnAt(4, 4));
    const int invisible = solidSource({255, 255, 255, 0});
    qmx_scene_add_layer(scene, invisible, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ((Pixel{100, 50, 74, 255}), drawnAt(4, 4));
}

TEST_F(LayersTest, RadiusOneOverASquareDrawsADisc) {
    const int white = solidSource(kWhite, 16, 16);
    const int layer = qmx_scene_add_layer(scene, white, 0, 0, 1, 1, 1, 0);
    qmx_layer_set_radius(scene, layer, 1.0f);
    drawNext();
    const std::vector<uint8_t> px = programme();
    for (auto corner : {std::make_pair(0, 0), std::make_pair(15, 0), std::make_pair(0, 15), std::make_pair(15, 15),
                        std::make_pair(2, 2), std::make_pair(13, 13)}) {
        EXPECT_EQ(kBlack, at(px, 16, corner.first, corner.second)) << corner.first << "," << corner.second;
    }
    EXPECT_EQ(kWhite, at(px, 16, 8, 8));
    EXPECT_EQ(kWhite, at(px, 16, 1, 8));
    EXPECT_EQ(kWhite, at(px, 16, 8, 1));
    EXPECT_EQ(kBlack, at(px, 16, 0, 8));  // the widest row still loses one column each side
    // Symmetric left to right and top to bottom.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(at(px, 16, x, y), at(px, 16, 15 - x, y));
            ASSERT_EQ(at(px, 16, x, y), at(px, 16, x, 15 - y));
        }
    }
}

TEST_F(LayersTest, MissingOrEmptySourcesDrawNothing) {
    qmx_scene_add_layer(scene, 31, 0, 0, 1, 1, 1, 0);  // unused slot
    qmx_scene_add_layer(scene, 99, 0, 0, 1, 1, 1, 0);  // no such slot
    const int camera = qmx_source_create(0, "cam");     // no picture yet
    qmx_scene_add_layer(scene, camera, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(kBlack, drawnAt(4, 4));
    const std::vector<uint8_t> red = solid(2, 2, kRed);
    qmx_source_push_rgba(camera, red.data(), 2, 2, 0, 0, 0);
    EXPECT_EQ(kRed, drawnAt(4, 4));
}

TEST_F(LayersTest, HugeAndNanCallerValuesAreBounded) {
    const int red = solidSource(kRed);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 3.0e38f;
    const int layer = qmx_scene_add_layer(scene, red, -huge, -huge, huge, huge, 1, 1);
    EXPECT_EQ(kBlack, drawnAt(8, 8));  // placed far off the canvas
    qmx_layer_set_rect(scene, layer, nan, nan, 1, 1);  // NaN counts as 0
    EXPECT_EQ(kRed, drawnAt(0, 0));
    qmx_layer_set_rect(scene, layer, 0, 0, nan, 1);
    EXPECT_EQ(kBlack, drawnAt(8, 8));
    qmx_layer_set_rect(scene, layer, 0, 0, 1, 1);
    qmx_layer_set_crop(scene, layer, nan, -huge, huge, nan);
    qmx_layer_set_radius(scene, layer, huge);
    qmx_layer_set_opacity(scene, layer, nan);
    EXPECT_EQ(kBlack, drawnAt(8, 8));
    qmx_layer_set_opacity(scene, layer, huge);
    qmx_layer_set_radius(scene, layer, nan);
    EXPECT_EQ(kRed, drawnAt(8, 8));
    qmx_layer_set_opacity(scene, layer, 1);
    qmx_layer_set_crop(scene, layer, 2.0f, 2.0f, 2.0f, 2.0f);  // everything cropped: one pixel stretched
    EXPECT_EQ(kRed, drawnAt(8, 8));
}

// A 16 x 16 picture whose red value is the column times 10, drawn one to one.
class ScrollTest : public LayersTest {
protected:
    void SetUp() override {
        LayersTest::SetUp();
        std::vector<uint8_t> strip(16 * 16 * 4);
        for (int i = 0; i < 16 * 16; ++i) {
            strip[i * 4] = static_cast<uint8_t>((i % 16) * 10);
            strip[i * 4 + 3] = 255;
        }
        source = sourceWith(strip, 16, 16);
        qmx_scene_add_layer(scene, source, 0, 0, 1, 1, 1, 0);
    }
    int redAt(double t, int x) {
        drawAt(t);
        return programmeAt(x, 0)[0];
    }
    int source = -1;
};

TEST_F(ScrollTest, WrappingScrollMovesLeftAndRepeats) {
    const double start = video_test::fakeNowS();
    qmx_source_set_scroll(source, 4.0f, 1);
    EXPECT_EQ(0, redAt(start, 0));
    EXPECT_EQ(40, redAt(start + 1.0, 0));    // 4 pixels to the left
    EXPECT_EQ(150, redAt(start + 1.0, 11));
    EXPECT_EQ(0, redAt(start + 1.0, 12));    // column 16 is column 0 again
    EXPECT_EQ(60, redAt(start + 1.5, 0));    // 6 pixels
    EXPECT_EQ(80, redAt(start + 1002.0, 0));  // 4008 pixels later: 4008 mod 16 = 8
}

TEST_F(ScrollTest, NonWrappingScrollStopsAtTheWidth) {
    const double start = video_test::fakeNowS();
    qmx_source_set_scroll(source, 4.0f, 0);
    EXPECT_EQ(40, redAt(start + 1.0, 0));
    EXPECT_EQ(150, redAt(start + 1.0, 15));  // past the last column the last column repeats
    EXPECT_EQ(150, redAt(start + 100.0, 0));
    qmx_source_set_scroll(source, 0.0f, 0);  // speed 0 stops and resets
    EXPECT_EQ(0, redAt(start + 101.0, 0));
    qmx_source_set_scroll(source, -3.0e38f, 0);  // absurd speeds stay bounded
    EXPECT_EQ(0, redAt(start + 1000.0, 0));
}

}  // namespace
