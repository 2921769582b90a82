// The picture a monitor paints, made off the UI thread: the grab's colours, the cover crop, the
// rounded corners and the safe-area guides, all drawn without Qt's painter.
#include "ui/monitor_view/monitor_picture.h"

#include "support/monitor_grab.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_support::framedLikeAGrab;

std::vector<uint32_t> rgbaPixels(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint32_t pixel = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    return std::vector<uint32_t>(size_t(w) * size_t(h), pixel);
}

TEST(MonitorPicture, GrabsBecomePremultipliedPicturesOfTheSameColours)
{
    struct Case {
        uint8_t r, g, b, a;
        QRgb expected;
    };
    const Case cases[] = {
        {0x20, 0x50, 0xE0, 255, qRgba(0x20, 0x50, 0xE0, 255)},
        {200, 100, 50, 128, qPremultiply(qRgba(200, 100, 50, 128))},
        {255, 255, 255, 0, qRgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        const QImage image = monitor::decodeGrab(rgbaPixels(5, 3, c.r, c.g, c.b, c.a), 5, 3);
        ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.pixel(4, 2), c.expected) << int(c.a);
    }
    EXPECT_TRUE(monitor::decodeGrab(rgbaPixels(4, 2, 1, 2, 3, 255), 5, 2).isNull()) << "fewer pixels than asked";
}

TEST(MonitorPicture, EveryPixelOfAMixedRowKeepsItsColour)
{
    // Opaque runs broken by translucent pixels at places in and out of four-pixel groups.
    const int w = 13;
    std::vector<uint32_t> pixels;
    std::vector<QRgb> expected;
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < w; ++x) {
            const uint8_t r = uint8_t(x * 19 + row), g = uint8_t(200 - x * 7), b = uint8_t(x * 3 + 40);
            const bool translucent = row == 1 && (x == 5 || x == 12);
            const uint8_t a = translucent ? uint8_t(90 + x) : 255;
            pixels.push_back(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24);
            expected.push_back(qPremultiply(qRgba(r, g, b, a)));
        }
    }
    const QImage image = monitor::decodeGrab(pixels, w, 2);
    ASSERT_FALSE(image.isNull());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(image.pixel(x, y), expected[size_t(y * w + x)]) << x << "," << y;
}

TEST(MonitorPicture, FramedPictureCoversTheFrameWithRoundedCorners)
{
    // A picture twice as wide as the frame's shape: its left and right quarters are cropped.
    QImage picture(400, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 300; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    const QImage framed = framedLikeAGrab(picture, QSizeF(100, 50), 1.0, 10.0);
    ASSERT_EQ(framed.size(), QSize(100, 50));
    EXPECT_EQ(framed.pixel(50, 25), qRgb(0, 0, 255));
    EXPECT_EQ(framed.pixel(2, 25), qRgb(0, 0, 255)) << "the red sides were cropped away";
    EXPECT_EQ(qAlpha(framed.pixel(0, 0)), 0) << "outside the rounded corner";
    EXPECT_EQ(qAlpha(framed.pixel(99, 49)), 0);
    EXPECT_EQ(qAlpha(framed.pixel(10, 10)), 255) << "inside the corner's curve";
    EXPECT_LT(qAlpha(framed.pixel(50, 0)), 255) << "the edge pixel is half covered";
    EXPECT_GT(qAlpha(framed.pixel(50, 0)), 0);

    const QImage black = framedLikeAGrab(QImage(), QSizeF(40, 20), 2.0, 4.0);
    ASSERT_EQ(black.size(), QSize(80, 40));
    EXPECT_EQ(black.pixel(40, 20), qRgb(0, 0, 0));
    EXPECT_EQ(black.devicePixelRatio(), 2.0);
    EXPECT_EQ(qAlpha(black.pixel(0, 0)), 0) << "the corners follow the new size";
    EXPECT_EQ(qAlpha(black.pixel(79, 39)), 0);
    EXPECT_EQ(qAlpha(black.pixel(10, 38)), 255) << "inside, next to the bottom edge";

    // Back to the first size, after more sizes than are kept: the same picture as the first time.
    for (int width : {30, 31, 32, 33, 34})
        EXPECT_EQ(qAlpha(framedLikeAGrab(QImage(), QSizeF(width, 20), 1.0, 4.0).pixel(width - 1, 0)), 0);
    EXPECT_EQ(framedLikeAGrab(picture, QSizeF(100, 50), 1.0, 10.0), framed);
}

TEST(MonitorPicture, FramingAGrabKeepsEveryPixelsColour)
{
    // A grab with opaque and translucent pixels: framed unscaled, each pixel is the decoded
    // grab's (one pass over whole rows); enlarged twice, each is its source pixel's (pixel by
    // pixel); and a grab too short for its size gives black.
    const int w = 37, h = 21;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t a = (x + y) % 11 == 0 ? uint32_t(40 + x) : 255u;
            pixels.push_back(uint32_t(x * 6) | uint32_t(y * 12) << 8 | uint32_t(255 - x * 3) << 16 | a << 24);
        }
    }
    const QImage decoded = monitor::decodeGrab(pixels, w, h);
    struct Case {
        QSizeF frame;
        double dpr;
        int scale;
    };
    for (const Case& c : {Case{QSizeF(37, 21), 1.0, 1}, Case{QSizeF(74, 42), 1.0, 2}, Case{QSizeF(37, 21), 2.0, 2}}) {
        const QImage framed = monitor::frameGrab(pixels, w, h, c.frame, c.dpr, 0.0);
        ASSERT_EQ(framed.size(), QSize(w * c.scale, h * c.scale));
        EXPECT_EQ(framed.devicePixelRatio(), c.dpr);
        // The edge pixels are shaded by the frame's outline half a logical pixel in.
        const int rim = int(c.dpr);
        for (int y = rim; y < framed.height() - rim; ++y)
            for (int x = rim; x < framed.width() - rim; ++x)
                ASSERT_EQ(framed.pixel(x, y), decoded.pixel(x / c.scale, y / c.scale))
                    << x << "," << y << " of " << framed.width() << "x" << framed.height();
    }
    EXPECT_EQ(monitor::frameGrab(std::span<const uint32_t>(pixels).first(10), w, h, QSizeF(40, 20), 1.0, 4.0),
              monitor::frameGrab({}, 0, 0, QSizeF(40, 20), 1.0, 4.0))
        << "too few pixels: black";
}

TEST(MonitorPicture, GuidesLightenTheirLinesOnly)
{
    QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgb(0, 0, 0));
    const QImage plain = framedLikeAGrab(picture, QSizeF(200, 100), 1.0, 0.0, false);
    const QImage guided = framedLikeAGrab(picture, QSizeF(200, 100), 1.0, 0.0, true);
    struct Case {
        int x, y, level;  // grey level of the guide: 35 %, 20 % and 12 % white over black
    };
    const Case cases[] = {{10, 30, 89}, {30, 5, 89}, {15, 50, 31}, {100, 30, 31}, {40, 10, 51}, {60, 89, 51}};
    for (const Case& c : cases) {
        EXPECT_EQ(plain.pixel(c.x, c.y), qRgb(0, 0, 0)) << c.x << "," << c.y;
        EXPECT_EQ(guided.pixel(c.x, c.y), qRgb(c.level, c.level, c.level)) << c.x << "," << c.y;
    }
    EXPECT_EQ(guided.pixel(60, 30), qRgb(0, 0, 0)) << "between the guides";
}

}  // namespace
