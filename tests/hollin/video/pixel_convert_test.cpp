// The core's pixel conversions: exact values of the BT.601 limited-range formulas, and the
// fast forms against their scalar twins on random pictures of awkward sizes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/blend_row.h"
#include "video/layer_blit.h"
#include "video/pixel_convert.h"

namespace {

// One solid colour and the Y, U and V bytes it must give. In a solid block the mean of the four
// pixels is the colour itself, so the chroma values follow straight from it. For red, U is ((-38 *
// 255 + 128) >> 8) + 128: -9562 >> 8 is -38 and not -37, which gives 90.
struct RgbToYuvCase {
    uint8_t r, g, b;
    uint8_t y, u, v;
};

// Values worked out by hand from the formulas (>> rounds towards minus infinity).
const RgbToYuvCase kRgbToYuv[] = {
    {255, 255, 255, 235, 128, 128},  // white
    {0, 0, 0, 16, 128, 128},         // black
    {255, 0, 0, 82, 90, 240},        // red
    {0, 255, 0, 144, 54, 34},        // green
    {0, 0, 255, 41, 240, 110},       // blue
    {128, 128, 128, 126, 128, 128},  // grey
};

TEST(RgbaToI420, SolidBlocksGiveTheFormulaValues) {
    for (const RgbToYuvCase& c : kRgbToYuv) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // 32 x 2: the fast path (16 columns at a time) and nothing left for the tail.
        std::vector<uint8_t> rgba(32 * 2 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = c.r;
            rgba[i + 1] = c.g;
            rgba[i + 2] = c.b;
            rgba[i + 3] = 7;  // alpha is ignored
        }
        // Chroma is halved both ways, so 32 x 2 pixels leave 16 x 1 samples in each of U and V.
        std::vector<uint8_t> y(32 * 2), u(16), v(16);
        // The RGBA stride is in bytes, 32 * 4 = 128, while the luma stride is 32 and the one
        // chroma stride, 16, serves both U and V.
        rgba_to_i420(rgba.data(), 32 * 4, 32, 2, y.data(), 32, u.data(), v.data(), 16);
        for (uint8_t value : y) EXPECT_EQ(c.y, value);
        for (uint8_t value : u) EXPECT_EQ(c.u, value);
        for (uint8_t value : v) EXPECT_EQ(c.v, value);
    }
}

TEST(RgbaToI420, ChromaUsesTheTruncatedMeanOfEachBlock) {
    // One red pixel and three black ones: mean red 255 >> 2 = 63.
    std::vector<uint8_t> rgba(2 * 2 * 4, 0);
    // Just the red byte of the top left pixel is set. The alpha bytes stay 0, which must not
    // matter because alpha takes no part in the formulas.
    rgba[0] = 255;
    std::vector<uint8_t> y(4), u(1), v(1);
    rgba_to_i420(rgba.data(), 8, 2, 2, y.data(), 2, u.data(), v.data(), 1);
    // Luma is worked out per pixel and not from the block's mean: the red pixel keeps 82 as in the
    // table above, and its black neighbour stays at 16.
    EXPECT_EQ(82, y[0]);
    EXPECT_EQ(16, y[1]);
    EXPECT_EQ(119, u[0]);  // ((-38 * 63 + 128) >> 8) + 128
    EXPECT_EQ(156, v[0]);  // ((112 * 63 + 128) >> 8) + 128
}

// One YUV triple, spread over a whole picture, and the RGB it must give. Alpha is not listed
// because it is expected to be 255 in each case.
struct YuvToRgbCase {
    uint8_t y, u, v;
    uint8_t r, g, b;
};

// The row of zeros also shows that low luma is not lifted to 16 first: green is (298 * -16 + 100 *
// 128 + 208 * 128 + 128) >> 8 = 34784 >> 8 = 135, where a luma of 16 would have given 154. Red and
// blue fall below zero there and end at 0.
const YuvToRgbCase kYuvToRgb[] = {
    {235, 128, 128, 255, 255, 255},
    {16, 128, 128, 0, 0, 0},
    {82, 90, 240, 255, 1, 0},   // red comes back with green 1 from the rounding
    {0, 0, 0, 0, 135, 0},       // out-of-range input is clamped per channel
    {255, 255, 255, 255, 125, 255},
};

TEST(YuvToRgba, EveryLayoutGivesTheFormulaValues) {
    for (const YuvToRgbCase& c : kYuvToRgb) {
        SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.u) << "," << int(c.v));
        const int w = 18;  // 16 through the fast path, 2 through the tail
        const int h = 2;
        // Both luma rows share one chroma row, so U and V need 9 samples each and the interleaved
        // planes 18 bytes.
        std::vector<uint8_t> luma(w * h, c.y), u(w / 2, c.u), v(w / 2, c.v), uv(w), vu(w);
        // The same samples are interleaved in both orders, U first for NV12 and V first for NV21,
        // so the three layouts describe one picture and must give one result.
        for (int k = 0; k < w / 2; ++k) {
            uv[2 * k] = c.u;
            uv[2 * k + 1] = c.v;
            vu[2 * k] = c.v;
            vu[2 * k + 1] = c.u;
        }
        YuvPicture pictures[3];
        // A picture is plane and stride three times over, then layout and size. The interleaved
        // layouts put their pair plane in the first chroma place, with a stride of w bytes, and
        // leave the second one null with stride 0.
        pictures[0] = {luma.data(), w, u.data(), w / 2, v.data(), w / 2, ChromaLayout::I420, w, h};
        pictures[1] = {luma.data(), w, uv.data(), w, nullptr, 0, ChromaLayout::Nv12, w, h};
        pictures[2] = {luma.data(), w, vu.data(), w, nullptr, 0, ChromaLayout::Nv21, w, h};
        for (const YuvPicture& picture : pictures) {
            std::vector<uint8_t> rgba(w * h * 4);
            yuv_to_rgba(picture, rgba.data());
            // The loop covers the columns of the fast path and of the tail in both rows. ASSERT
            // leaves the test at the first wrong byte instead of reporting each of the 36 pixels.
            for (int i = 0; i < w * h; ++i) {
                ASSERT_EQ(c.r, rgba[i * 4]);
                ASSERT_EQ(c.g, rgba[i * 4 + 1]);
                ASSERT_EQ(c.b, rgba[i * 4 + 2]);
                ASSERT_EQ(255, rgba[i * 4 + 3]);
            }
        }
    }
}

TEST(YuvToRgba, OddWidthUsesEveryColumnAndTheLastChromaSample) {
    // 3 x 2 NV12: column 2 reads chroma pair 1.
    const uint8_t luma[6] = {235, 235, 235, 235, 235, 235};
    // Three columns need (3 + 1) / 2 = 2 chroma pairs, so a chroma row is 4 bytes, longer than the
    // 3 luma bytes above it. The first pair is neutral and the second strongly red, which makes it
    // visible which one a column has read.
    const uint8_t uv[4] = {128, 128, 90, 240};
    YuvPicture p{luma, 3, uv, 4, nullptr, 0, ChromaLayout::Nv12, 3, 2};
    uint8_t rgba[24] = {};
    yuv_to_rgba(p, rgba);
    // Columns 0 and 1 share the neutral pair and come out white; the second check looks at the
    // green byte of column 1.
    EXPECT_EQ(255, rgba[0]);
    EXPECT_EQ(255, rgba[4 + 1]);
    // Y 235 with U 90, V 240: R clamps to 255, G = (298*219 + 3800 - 23296 + 128) >> 8 = 179.
    EXPECT_EQ(255, rgba[8]);
    // Green is the byte that tells the pairs apart: had column 2 reused pair 0, it would be 255
    // here.
    EXPECT_EQ(179, rgba[9]);
    EXPECT_EQ(255, rgba[8 + 3]);
}

// The parameter is the picture's width and height, in that order.
class FastFormsMatchScalar : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FastFormsMatchScalar, OnRandomPictures) {
    const int w = GetParam().first;
    const int h = GetParam().second;
    // The seed comes from the size, so the sizes get different pictures, yet a failing one can be
    // run again with the same bytes.
    std::mt19937 random(static_cast<unsigned>(w * 131 + h));
    auto fill = [&](std::vector<uint8_t>& bytes) {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    };
    // Five spare bytes per luma row keep stride and width apart. Code that stepped from row to row
    // by the width would read shifted pixels and differ from the scalar form.
    const int lumaStride = w + 5;
    // Chroma sizes round up, so an odd last column or row still has a sample: 33 x 17 needs 17 x
    // 9.
    const int chromaW = (w + 1) / 2;
    const int chromaH = (h + 1) / 2;
    std::vector<uint8_t> luma(lumaStride * h), u(chromaW * chromaH + 3), v(chromaW * chromaH + 3),
        pairs((2 * chromaW + 4) * chromaH);
    fill(luma);
    fill(u);
    fill(v);
    fill(pairs);
    // NV12 and NV21 read the same pair bytes and differ just in which byte of a pair counts as U,
    // so a mix-up of the two shows against the scalar result.
    const YuvPicture pictures[3] = {
        {luma.data(), lumaStride, u.data(), chromaW, v.data(), chromaW, ChromaLayout::I420, w, h},
        {luma.data(), lumaStride, pairs.data(), 2 * chromaW + 4, nullptr, 0, ChromaLayout::Nv12, w, h},
        {luma.data(), lumaStride, pairs.data(), 2 * chromaW + 4, nullptr, 0, ChromaLayout::Nv21, w, h},
    };
    // The AVX2 form may run only where the processor has those instructions; elsewhere it would
    // stop the whole test program with an illegal instruction.
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (const YuvPicture& picture : pictures) {
        std::vector<uint8_t> fast(w * h * 4), sse2(w * h * 4), wide(w * h * 4), slow(w * h * 4);
        yuv_to_rgba(picture, fast.data());
        // Besides the form yuv_to_rgba runs by itself, the flag picks one by hand: false for SSE2,
        // true for AVX2. That way the SSE2 form is also tested on machines that have AVX2.
        yuv_to_rgba_forms(picture, sse2.data(), false);
        yuv_to_rgba_scalar(picture, slow.data());
        ASSERT_EQ(slow, fast) << "layout " << static_cast<int>(picture.layout);
        ASSERT_EQ(slow, sse2) << "SSE2, layout " << static_cast<int>(picture.layout);
        if (avx2) {
            yuv_to_rgba_forms(picture, wide.data(), true);
            ASSERT_EQ(slow, wide) << "AVX2, layout " << static_cast<int>(picture.layout);
        }
    }

    // Clearing the lowest bit rounds down to an even size, so that the pixels divide into whole 2
    // x 2 chroma blocks: 33 x 17 becomes 32 x 16 and 7 x 5 becomes 6 x 4.
    const int ew = w & ~1;
    const int eh = h & ~1;
    if (ew < 2 || eh < 2) return;
    // Eight spare bytes, two pixels, end each RGBA row, so the stride differs from the width here
    // too.
    std::vector<uint8_t> rgba((ew * 4 + 8) * eh);
    fill(rgba);
    // The chroma size is evaluated from left to right and stays exact because ew and eh are even:
    // for 6 x 4 it is 3 * 4 / 2 = 6 samples.
    std::vector<uint8_t> fy(ew * eh), fu(ew / 2 * eh / 2), fv(ew / 2 * eh / 2);
    std::vector<uint8_t> sy(fy.size()), su(fu.size()), sv(fv.size());
    rgba_to_i420(rgba.data(), ew * 4 + 8, ew, eh, fy.data(), ew, fu.data(), fv.data(), ew / 2);
    rgba_to_i420_scalar(rgba.data(), ew * 4 + 8, ew, eh, sy.data(), ew, su.data(), sv.data(), ew / 2);
    ASSERT_EQ(sy, fy);
    ASSERT_EQ(su, fu);
    ASSERT_EQ(sv, fv);

    std::vector<uint8_t> fastY(ew * eh), fastUv(ew * eh / 2), slowY(ew * eh), slowUv(ew * eh / 2);
    // The input is the I420 picture made above, already shown equal to the scalar one. The
    // interleaved plane has ew bytes in each of eh / 2 rows, hence ew * eh / 2 bytes.
    i420_to_nv12(fy.data(), ew, fu.data(), fv.data(), ew / 2, ew, eh, fastY.data(), ew, fastUv.data(), ew);
    i420_to_nv12_scalar(fy.data(), ew, fu.data(), fv.data(), ew / 2, ew, eh, slowY.data(), ew, slowUv.data(), ew);
    ASSERT_EQ(slowY, fastY);
    ASSERT_EQ(slowUv, fastUv);
    // Equality with the scalar twin would not notice both forms swapping U and V, so the first
    // pair is checked against the planes themselves: U, then V.
    EXPECT_EQ(fu[0], fastUv[0]);
    EXPECT_EQ(fv[0], fastUv[1]);
}

// Widths below 16 never fill a step of 16 columns, 16 and 64 fill whole steps, 33 leaves one
// column and 190 leaves 14. The odd heights end on a chroma row that serves a single luma row.
INSTANTIATE_TEST_SUITE_P(Sizes, FastFormsMatchScalar,
                         testing::Values(std::make_pair(2, 2), std::make_pair(3, 3), std::make_pair(7, 5),
                                         std::make_pair(16, 2), std::make_pair(33, 17), std::make_pair(64, 36),
                                         std::make_pair(190, 11)));

TEST(Blend, DivisionBy255IsExactOverTheWholeRange) {
    // The largest product of two bytes, 255 * 255 = 65025, lies inside this range, so alpha times
    // opacity is covered.
    for (uint32_t x = 0; x <= 65535; ++x) ASSERT_EQ(x / 255, divide_by_255(x)) << x;
}

TEST(Blend, OpaquePixelAtFullOpacityCoversExactly) {
    EXPECT_EQ(255, blend_weight(255, 255));
    EXPECT_EQ(0, blend_weight(0, 255));
    EXPECT_EQ(0, blend_weight(255, 0));
    EXPECT_EQ(128, blend_weight(255, 128));
    EXPECT_EQ(128, blend_weight(128, 255));
    for (int alpha = 0; alpha <= 255; ++alpha) {
        for (int opacity = 0; opacity <= 255; ++opacity) {
            // All 65536 pairs are tried: neither factor can be raised by the other, so the weight
            // also stays within 0 to 255.
            const int weight = blend_weight(alpha, opacity);
            ASSERT_LE(weight, alpha);
            ASSERT_LE(weight, opacity);
        }
    }
}

TEST(Blend, RowBlendMatchesThePerPixelRule) {
    std::mt19937 random(7);
    for (int opacity : {1, 64, 128, 254, 255}) {
        // 37 pixels are nine groups of four and one left over, so the end of the row is tested as
        // well.
        std::vector<uint8_t> src(4 * 37), fast(4 * 37), slow(4 * 37);
        for (uint8_t& b : src) b = static_cast<uint8_t>(random());
        // Bytes 3 and 7 are the alphas of the first two pixels. This puts a fully transparent and
        // a fully opaque pixel side by side among random ones.
        src[3] = 0;
        src[7] = 255;
        for (uint8_t& b : fast) b = static_cast<uint8_t>(random());
        // Blending reads the destination as well as writing it, so both forms must start from the
        // same bytes.
        slow = fast;
        blend_row(fast.data(), src.data(), 37, opacity);
        blend_row_scalar(slow.data(), src.data(), 37, opacity);
        ASSERT_EQ(slow, fast) << opacity;
    }
}

// Overlays are mostly transparent and pictures mostly opaque: runs of either, whole groups of
// four or cut across them, blend exactly as the per-pixel rule says.
TEST(Blend, TransparentAndOpaqueRunsMatchThePerPixelRule) {
    std::mt19937 random(11);
    // Taken in fours, the third row has whole groups of 0 and of 255, then groups that mix them,
    // some with 128 or 1, and a single 254 at the end. The fourth changes value after 7 and after
    // 14 pixels, inside a group both times, and ends with two pixels over.
    const std::vector<uint8_t> alphaRuns[] = {
        std::vector<uint8_t>(37, 0),
        std::vector<uint8_t>(37, 255),
        {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 128, 255, 255, 255, 255, 1, 0, 0, 0, 254},
        {255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255},
    };
    for (const std::vector<uint8_t>& alphas : alphaRuns) {
        // Opacity 255 lets an alpha of 255 cover fully; at 254 the same pixel no longer does, so
        // treating it as a plain copy would show.
        for (int opacity : {1, 128, 254, 255}) {
            const int pixels = static_cast<int>(alphas.size());
            std::vector<uint8_t> src(4 * pixels), fast(4 * pixels);
            for (uint8_t& b : src) b = static_cast<uint8_t>(random());
            // The alphas are written over the random fill, so transparent pixels still carry
            // colours of their own and these must not reach the result differently in the two
            // forms.
            for (int i = 0; i < pixels; ++i) src[4 * i + 3] = alphas[i];
            for (uint8_t& b : fast) b = static_cast<uint8_t>(random());
            std::vector<uint8_t> slow = fast;
            blend_row(fast.data(), src.data(), pixels, opacity);
            blend_row_scalar(slow.data(), src.data(), pixels, opacity);
            ASSERT_EQ(slow, fast) << "opacity " << opacity << ", " << pixels << " pixels";
        }
    }
}

// Opaque means every alpha byte is 255: one pixel short of it anywhere, in the vector steps or
// in the tail, makes the picture not opaque.
TEST(Opacity, EveryAlphaMustBeFull) {
    for (size_t pixels : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1024}, size_t{1040}, size_t{5003}}) {
        // The colour bytes are 0x37, so a check that looked at them as well as at alpha would
        // wrongly answer not opaque.
        std::vector<uint8_t> rgba(pixels * 4, 0x37);
        for (size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = 255;
        EXPECT_TRUE(rgba_all_opaque(rgba.data(), pixels)) << pixels;
        // First, middle and last pixel; with one pixel all three are index 0.
        for (size_t at : {size_t{0}, pixels / 2, pixels - 1}) {
            // 254 lacks just the lowest bit and 127 just the highest, so a test of a single bit of
            // alpha would let one of them pass.
            for (uint8_t alpha : {uint8_t{0}, uint8_t{254}, uint8_t{127}}) {
                rgba[at * 4 + 3] = alpha;
                EXPECT_FALSE(rgba_all_opaque(rgba.data(), pixels)) << pixels << " pixels, alpha " << int(alpha) << " at " << at;
                // Full alpha is put back, so that the next round again has exactly one pixel short
                // of it.
                rgba[at * 4 + 3] = 255;
            }
        }
    }
    EXPECT_FALSE(rgba_all_opaque(nullptr, 4));
}

// A copied row is the source's bytes (red and blue traded when asked), and its answer is the
// same opacity rule: one alpha short of 255, in the vector steps or the tail, says not opaque.
TEST(Opacity, CopiedRowsKeepTheirBytesAndTellTheirOpacity) {
    std::mt19937 random(7);
    for (size_t pixels : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{17}, size_t{64}, size_t{1283}}) {
        for (bool swap : {false, true}) {
            std::vector<uint8_t> src(pixels * 4);
            for (uint8_t& b : src) b = static_cast<uint8_t>(random());
            for (size_t i = 0; i < pixels; ++i) src[i * 4 + 3] = 255;
            std::vector<uint8_t> expected(src);
            if (swap) {
                // The expected row is made by swapping bytes 0 and 2 of each pixel; green and
                // alpha keep their places.
                for (size_t i = 0; i < pixels; ++i) std::swap(expected[i * 4], expected[i * 4 + 2]);
            }
            // The filler 0xAB differs from the expected alpha of 255, so a pixel left unwritten
            // cannot pass unnoticed.
            std::vector<uint8_t> dst(pixels * 4, 0xAB);
            EXPECT_TRUE(rgba_copy_row(dst.data(), src.data(), pixels, swap)) << pixels;
            EXPECT_EQ(expected, dst) << pixels << " pixels, swap " << swap;
            for (size_t at : {size_t{0}, pixels / 2, pixels - 1}) {
                // The destination still holds the round before, including its 254 at another
                // place. The row must be copied in full although the answer is false, or that old
                // alpha would remain.
                src[at * 4 + 3] = 254;
                expected[at * 4 + 3] = 254;
                EXPECT_FALSE(rgba_copy_row(dst.data(), src.data(), pixels, swap)) << pixels << " pixels, at " << at;
                EXPECT_EQ(expected, dst) << pixels << " pixels, at " << at;
                src[at * 4 + 3] = 255;
                expected[at * 4 + 3] = 255;
            }
        }
    }
}

}  // namespace
