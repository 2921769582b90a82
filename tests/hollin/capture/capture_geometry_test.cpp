// Labels, rectangles and pointer drawing of screen capture, without a display.
#include <gtest/gtest.h>

#include <vector>

#include "capture/capture_geometry.h"
#include "capture/cursor_blend.h"

namespace {

TEST(CaptureGeometry, DisplayLabels) {
    // Numbers in the label are counted from 1, and the main display gets a suffix after an em
    // dash.
    EXPECT_EQ(capture_display_label(1, 1920, 1080, true), "Display 1 (1920x1080) \u2014 main");
    EXPECT_EQ(capture_display_label(2, 1280, 1024, false), "Display 2 (1280x1024)");
}

// Rectangles are left, top, right, bottom. The offset counts from the reference's corner: 1920 +
// 10 = 1930, and a width of 300 ends at 2230. A width or height of zero or less reaches to the
// reference's far edge.
TEST(CaptureGeometry, RegionsAreMeasuredFromTheReference) {
    struct Case {
        CaptureRect reference;
        int x, y, w, h;
        CaptureRect expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 100, 50, 0, 0, {100, 50, 1920, 1080}},
        {{1920, 0, 3200, 1024}, 100, 50, 0, 0, {2020, 50, 3200, 1024}},
        {{1920, 0, 3200, 1024}, 10, 20, 300, 200, {1930, 20, 2230, 220}},
        {{0, 0, 1280, 720}, 0, 0, -5, 0, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        const CaptureRect r = capture_region(c.reference, c.x, c.y, c.w, c.h);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    EXPECT_EQ(capture_even(1001), 1000);
    EXPECT_EQ(capture_even(601), 600);
    // Rounding goes down, so a size of 1 becomes 0 and has to be expected as a result.
    EXPECT_EQ(capture_even(1), 0);
}

// Colour bytes of 100 and alpha 255, so a changed pixel stands out.
std::vector<uint8_t> grey(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 100);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

TEST(CursorBlend, PremultipliedPointerOverThePicture) {
    CursorImage c;
    // Position 5,6 less the hotspot 1,1 puts the image's corner at 4,5.
    c.x = 5;
    c.y = 6;
    c.hotX = 1;
    c.hotY = 1;
    c.width = 2;
    c.height = 2;
    // Opaque white, half-transparent black (premultiplied: colour 0), fully transparent, opaque red.
    c.argb = {0xFFFFFFFF, 0x80000000, 0x00000000, 0xFFFF0000};
    std::vector<uint8_t> px = grey(8, 8);
    cursor_blend(c, px.data(), 8, 8, 0, 0);
    auto at = [&](int x, int y, int k) { return px[(y * 8 + x) * 4 + k]; };
    EXPECT_EQ(at(4, 5, 0), 255);
    // Premultiplied blending adds the pointer's colour, here 0, to the picture's remaining share:
    // 100 * 127 / 255 = 49 in whole numbers.
    EXPECT_EQ(at(5, 5, 0), 100 * (255 - 128) / 255);
    EXPECT_EQ(at(4, 6, 0), 100);
    EXPECT_EQ(at(5, 6, 2), 255);  // red in byte 2 (B, G, R, A)
    EXPECT_EQ(at(5, 6, 0), 0);
    EXPECT_EQ(at(5, 6, 3), 255);  // alpha left alone
}

TEST(CursorBlend, ClipsAtTheEdgesAndSkipsOversizedPointers) {
    CursorImage c;
    c.width = 3;
    c.height = 3;
    c.argb.assign(9, 0xFF000000);
    // With the hotspot at 0 the pointer spans -1 to 1 on both axes, so pixel 0,0 is covered and
    // 2,2 is not.
    c.x = -1;
    c.y = -1;
    std::vector<uint8_t> px = grey(4, 4);
    cursor_blend(c, px.data(), 4, 4, 0, 0);  // must not write outside
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[(2 * 4 + 2) * 4], 100);

    CursorImage big;
    // The pixel data matches 257 x 10, so the width alone is the reason for skipping it.
    big.width = 257;
    big.height = 10;
    big.argb.assign(2570, 0xFF000000);
    std::vector<uint8_t> px2 = grey(4, 4);
    cursor_blend(big, px2.data(), 4, 4, 0, 0);
    EXPECT_EQ(px2, grey(4, 4));

    CursorImage shortData;
    shortData.width = 4;
    shortData.height = 4;
    // Three values where 4 x 4 needs 16: the pointer is skipped whole, not drawn as far as the
    // data goes.
    shortData.argb.assign(3, 0xFF000000);
    cursor_blend(shortData, px2.data(), 4, 4, 0, 0);
    EXPECT_EQ(px2, grey(4, 4));
}

}  // namespace
