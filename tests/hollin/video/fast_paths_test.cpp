// The fast forms of the layer sampler and of RGBA to I420 against their scalar twins on
// random pictures of awkward sizes, and the background that a covering layer makes needless.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/bilinear_row.h"
#include "video/layer_blit.h"
#include "video/pixel_convert.h"
#include "video_test_support.h"

namespace {

using video_test::Pixel;

std::vector<uint8_t> randomBytes(size_t n, std::mt19937& random) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

struct SampleCase {
    int srcW;
    int count;
    bool monotonic;  // columns walk left to right as a layer's do; otherwise anywhere
};

class SampleRowMatchesScalar : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleRowMatchesScalar, OnRandomRowsAndColumns) {
    const SampleCase c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.srcW * 977 + c.count));
    // Two rows of a picture with an odd stride between them.
    const size_t stride = static_cast<size_t>(c.srcW) * 4 + 12;
    const std::vector<uint8_t> picture = randomBytes(stride * 2, random);
    const uint8_t* row0 = picture.data();
    const uint8_t* row1 = picture.data() + stride;
    SampleColumns columns;
    columns.resize(c.count);
    int32_t walk = static_cast<int32_t>(random() % 3);
    for (int k = 0; k < c.count; ++k) {
        int32_t c0 = 0;
        if (c.monotonic) {
            walk = std::min<int32_t>(walk + static_cast<int32_t>(random() % 3), c.srcW - 1);
            c0 = walk;
        } else {
            c0 = static_cast<int32_t>(random() % c.srcW);
        }
        // The right neighbour as layers make it: the next column, the same at the edge, or
        // the first when the picture wraps.
        int32_t c1 = c0 + 1 < c.srcW ? c0 + 1 : (random() % 2 ? c0 : 0);
        if (random() % 7 == 0) c1 = c0;
        const int u = random() % 5 == 0 ? (random() % 2 ? 0 : 255) : static_cast<int>(random() % 256);
        columns.set(k, c0, c1, u);
    }
    columns.findSpan(c.count);
    for (int v : {0, 1, 128, 255, static_cast<int>(random() % 256)}) {
        for (int first : {0, 1, 3}) {
            if (first >= c.count) continue;
            const int count = c.count - first - (first == 3 ? 2 : 0);
            if (count < 1) continue;
            std::vector<uint8_t> fast(static_cast<size_t>(count) * 4 + 3, 0xAB), slow(fast.size(), 0xAB);
            sample_row(fast.data(), row0, row1, v, columns, first, count);
            sample_row_scalar(slow.data(), row0, row1, v, columns, first, count);
            ASSERT_EQ(slow, fast) << "v " << v << " first " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleRowMatchesScalar,
                         testing::Values(SampleCase{1, 1, true}, SampleCase{3, 5, true}, SampleCase{7, 9, false},
                                         SampleCase{33, 17, true}, SampleCase{61, 97, true},
                                         SampleCase{255, 131, true}, SampleCase{255, 131, false},
                                         SampleCase{1001, 37, false}, SampleCase{4001, 673, true}));

TEST(SampleRow, ExtremeWeightsStayExact) {
    // All bytes 255 at every weight: the sample is 255 (the weights sum to 65536).
    const std::vector<uint8_t> white(64 * 4, 255);
    SampleColumns columns;
    columns.resize(63);
    for (int k = 0; k < 63; ++k) columns.set(k, k, k + 1, (k * 37) % 256);
    columns.findSpan(63);
    for (int v = 0; v < 256; ++v) {
        std::vector<uint8_t> out(63 * 4, 0);
        sample_row(out.data(), white.data(), white.data(), v, columns, 0, 63);
        ASSERT_EQ(std::vector<uint8_t>(63 * 4, 255), out) << "v " << v;
    }
}

class RgbaToI420FormsMatchScalar : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(RgbaToI420FormsMatchScalar, OnRandomPictures) {
    const int w = GetParam().first;
    const int h = GetParam().second;
    std::mt19937 random(static_cast<unsigned>(w * 7 + h));
    const int stride = w * 4 + 20;
    const std::vector<uint8_t> rgba = randomBytes(static_cast<size_t>(stride) * h, random);
    // Output strides wider than the picture; bytes past each row must stay untouched.
    const int yStride = w + 3;
    const int uvStride = w / 2 + 5;
    std::vector<uint8_t> sy(static_cast<size_t>(yStride) * h, 7), su(static_cast<size_t>(uvStride) * h / 2, 7),
        sv(su.size(), 7);
    rgba_to_i420_scalar(rgba.data(), stride, w, h, sy.data(), yStride, su.data(), sv.data(), uvStride);
    std::vector<uint8_t> fy(sy.size(), 7), fu(su.size(), 7), fv(sv.size(), 7);
    rgba_to_i420_sse2(rgba.data(), stride, w, h, fy.data(), yStride, fu.data(), fv.data(), uvStride);
    EXPECT_EQ(sy, fy);
    EXPECT_EQ(su, fu);
    EXPECT_EQ(sv, fv);
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<uint8_t> ay(sy.size(), 7), au(su.size(), 7), av(sv.size(), 7);
    rgba_to_i420_avx2(rgba.data(), stride, w, h, ay.data(), yStride, au.data(), av.data(), uvStride);
    EXPECT_EQ(sy, ay);
    EXPECT_EQ(su, au);
    EXPECT_EQ(sv, av);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RgbaToI420FormsMatchScalar,
                         testing::Values(std::make_pair(2, 2), std::make_pair(30, 4), std::make_pair(32, 2),
                                         std::make_pair(34, 6), std::make_pair(62, 10), std::make_pair(96, 8),
                                         std::make_pair(250, 14)));

TEST(LayerCover, OnlyOpaqueFullOpacityUnroundedLayersOverTheWholeCanvasCover) {
    const std::vector<uint8_t> px(4 * 4 * 4, 255);
    LayerPicture opaque{px.data(), 4, 4, true};
    LayerPicture straight{px.data(), 4, 4, false};
    LayerPlacement full;
    full.w = 16;
    full.h = 9;
    full.sw = 4.0f;
    full.sh = 4.0f;
    EXPECT_TRUE(layer_covers_canvas(16, 9, opaque, full));
    EXPECT_FALSE(layer_covers_canvas(16, 9, straight, full));
    LayerPlacement larger = full;
    larger.x = -3;
    larger.y = -2;
    larger.w = 30;
    larger.h = 20;
    EXPECT_TRUE(layer_covers_canvas(16, 9, opaque, larger));
    struct Change {
        const char* what;
        void (*apply)(LayerPlacement&);
    };
    const Change changes[] = {
        {"opacity 254", [](LayerPlacement& p) { p.opacity = 254; }},
        {"rounded", [](LayerPlacement& p) { p.radiusPx = 1; }},
        {"one column short", [](LayerPlacement& p) { p.w = 15; }},
        {"one row short", [](LayerPlacement& p) { p.h = 8; }},
        {"moved right", [](LayerPlacement& p) { p.x = 1; }},
        {"moved down", [](LayerPlacement& p) { p.y = 1; }},
        {"empty source region", [](LayerPlacement& p) { p.sw = 0.0f; }},
    };
    for (const Change& change : changes) {
        LayerPlacement p = full;
        change.apply(p);
        EXPECT_FALSE(layer_covers_canvas(16, 9, opaque, p)) << change.what;
    }
    LayerPicture none{nullptr, 4, 4, true};
    EXPECT_FALSE(layer_covers_canvas(16, 9, none, full));
}

// A picture of one colour, marked uniform, draws the same bytes as when it is sampled: scaled,
// translucent, rounded, scrolled, partly off the canvas, over a random canvas.
TEST(UniformPicture, DrawsWhatSamplingItWouldDraw) {
    struct Case {
        const char* what;
        uint32_t colour;  // bytes R, G, B, A from the lowest
        void (*apply)(LayerPlacement&);
    };
    const Case cases[] = {
        {"opaque, stretched over the canvas", 0xFF336699u, [](LayerPlacement&) {}},
        {"opaque, half opacity", 0xFF336699u, [](LayerPlacement& p) { p.opacity = 128; }},
        {"opaque, rounded", 0xFF336699u, [](LayerPlacement& p) { p.radiusPx = 7; }},
        {"translucent colour", 0x80FF2010u, [](LayerPlacement&) {}},
        {"translucent, rounded, faded", 0x40FF2010u, [](LayerPlacement& p) { p.radiusPx = 5; p.opacity = 200; }},
        {"fully transparent colour", 0x00FFFFFFu, [](LayerPlacement&) {}},
        {"partly off the canvas", 0xFF00FF00u, [](LayerPlacement& p) { p.x = -13; p.y = 9; p.w = 40; }},
        {"scrolling and wrapping", 0xFF0000FFu, [](LayerPlacement& p) { p.scrollOffsetPx = 3.25; p.scrollWraps = true; }},
        {"one to one", 0xFFABCDEFu, [](LayerPlacement& p) { p.w = 8; p.h = 8; p.x = 5; p.y = 4; }},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        std::vector<uint32_t> colour(8 * 8, c.colour);
        const auto* pixels = reinterpret_cast<const uint8_t*>(colour.data());
        LayerPicture sampled{pixels, 8, 8, (c.colour >> 24) == 0xFFu};
        LayerPicture uniform = sampled;
        uniform.uniform = true;
        LayerPlacement p;
        p.x = 2;
        p.y = 1;
        p.w = 37;
        p.h = 23;
        p.sw = 8.0f;
        p.sh = 8.0f;
        c.apply(p);
        const std::vector<uint8_t> canvas = randomBytes(41 * 27 * 4, random);
        std::vector<uint8_t> slow = canvas, fast = canvas;
        blit_layer(slow.data(), 41, 27, sampled, p);
        blit_layer(fast.data(), 41, 27, uniform, p);
        EXPECT_EQ(slow, fast) << c.what;
        // Only the fully transparent colour leaves the canvas as it was.
        EXPECT_EQ((c.colour >> 24) == 0, canvas == slow) << c.what;
    }
}

class CoveredBackgroundTest : public video_test::CompositorFixture {
protected:
    void SetUp() override {
        CompositorFixture::SetUp();
        scene = qmx_scene_create("main");
        ASSERT_EQ(0, qmx_program_set(scene, 0, 0));
        qmx_scene_set_background(scene, 0x0000FFu);
    }
    int yuvSource(int w, int h, uint8_t luma) {
        const int id = qmx_source_create(0, "cam");
        std::vector<uint8_t> y(static_cast<size_t>(w) * h, luma), uv(static_cast<size_t>(w) * h / 2, 128);
        EXPECT_EQ(0, qmx_source_push_nv12(id, y.data(), w, uv.data(), w, w, h, 0));
        return id;
    }
    int scene = -1;
};

TEST_F(CoveredBackgroundTest, BackgroundShowsWhereACoveringLayerIsLeftOut) {
    const Pixel blue{0, 0, 255, 255};
    const Pixel white{255, 255, 255, 255};
    // A full-canvas YUV picture, scaled, covers everything: none of the background is left.
    const int cam = yuvSource(6, 4, 235);
    const int layer = qmx_scene_add_layer(scene, cam, 0, 0, 1, 1, 1, 0);
    drawNext();
    EXPECT_EQ(video_test::solid(canvasW, canvasH, white), programme());
    // Rounded corners let the background through at the corners (after a frame without it).
    qmx_layer_set_radius(scene, layer, 1.0f);
    drawNext();
    EXPECT_EQ(blue, programmeAt(0, 0));
    EXPECT_EQ(white, programmeAt(8, 8));
    // Half opacity mixes with the background drawn this frame.
    qmx_layer_set_radius(scene, layer, 0.0f);
    qmx_layer_set_opacity(scene, layer, 0.5f);
    drawNext();
    EXPECT_EQ((Pixel{128, 128, 255, 255}), programmeAt(8, 8));
    // A hidden covering layer leaves the background alone, and a missing one is skipped.
    qmx_layer_set_opacity(scene, layer, 1.0f);
    qmx_layer_set_visible(scene, layer, 0);
    drawNext();
    EXPECT_EQ(video_test::solid(canvasW, canvasH, blue), programme());
    qmx_layer_set_visible(scene, layer, 1);
    qmx_source_destroy(cam);
    drawNext();
    EXPECT_EQ(video_test::solid(canvasW, canvasH, blue), programme());
}

TEST_F(CoveredBackgroundTest, ALayerUnderTheCoveringOneStillGetsTheBackground) {
    // The first layer draws only a corner; a full-canvas straight-alpha picture on top lets
    // the background show through its transparent half.
    const int corner = yuvSource(4, 4, 235);
    qmx_scene_add_layer(scene, corner, 0, 0, 0.25f, 0.25f, 1, 0);
    std::vector<uint8_t> halfClear = video_test::solid(canvasW, canvasH, {255, 0, 0, 255});
    for (int y = 0; y < canvasH; ++y) {
        for (int x = canvasW / 2; x < canvasW; ++x) halfClear[(static_cast<size_t>(y) * canvasW + x) * 4 + 3] = 0;
    }
    qmx_scene_add_layer(scene, sourceWith(halfClear, canvasW, canvasH), 0, 0, 1, 1, 1, 0);
    drawNext();
    EXPECT_EQ((Pixel{255, 0, 0, 255}), programmeAt(2, 10));
    EXPECT_EQ((Pixel{0, 0, 255, 255}), programmeAt(12, 10));
    EXPECT_EQ((Pixel{0, 0, 255, 255}), programmeAt(15, 15));
}

TEST_F(CoveredBackgroundTest, ATranslucentColourFillAfterAYuvPictureIsNotTakenAsOpaque) {
    const int cam = yuvSource(4, 4, 235);
    qmx_scene_add_layer(scene, cam, 0, 0, 1, 1, 1, 0);
    drawNext();
    qmx_source_set_color(cam, 0x80FF0000u);
    drawNext();
    // Weight 128 of red over the blue background.
    EXPECT_EQ((Pixel{128, 0, 127, 255}), programmeAt(5, 5));
}

}  // namespace
