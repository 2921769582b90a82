// The text primitive, typed configuration reads, colour rules, frame production and fonts.
#include "overlay_test_support.h"
#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/graphics_fonts.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/source_config.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace overlay;
using namespace overlay_test;

namespace {

const QString kLong = QStringLiteral(
    "The quick brown fox jumps over the lazy dog while the choir sings the last verse again and "
    "again until the evening service ends with a blessing");

TEST(GraphicsText, ShortTextFitsWithoutEllipsis) {
  const GraphicsText text(QStringLiteral("Welcome"), {40, 700, 0xFFFFFFFFu, TextAlign::left, 1, 1000});
  ASSERT_EQ(text.lines().size(), 1);
  EXPECT_EQ(text.lines()[0], QStringLiteral("Welcome"));
  EXPECT_FALSE(text.cut());
  EXPECT_GT(text.width(), 0.0);
  EXPECT_DOUBLE_EQ(text.height(), 1.15 * 40);
}

TEST(GraphicsText, OneLineWiderThanItsLimitEndsInEllipsis) {
  const GraphicsText text(kLong, {30, 700, 0xFFFFFFFFu, TextAlign::left, 1, 300});
  ASSERT_EQ(text.lines().size(), 1);
  EXPECT_TRUE(text.lines()[0].endsWith(kEllipsis)) << text.lines()[0].toStdString();
  EXPECT_TRUE(text.cut());
  EXPECT_LE(text.width(), 300.0);
  EXPECT_GT(text.width(), 200.0);  // cut at the limit, not far before it
}

// Just the last permitted line carries the ellipsis; the lines above it are ordinary wrapped
// lines. The height counts the lines kept, 3 * 1.15 * 24 = 82.8, not those the whole text would
// need.
TEST(GraphicsText, WrapsAtTheLimitAndCutsTheLastAllowedLine) {
  const GraphicsText text(kLong, {24, 600, 0xFFFFFFFFu, TextAlign::left, 3, 260});
  ASSERT_EQ(text.lines().size(), 3);
  EXPECT_TRUE(text.cut());
  EXPECT_TRUE(text.lines()[2].endsWith(kEllipsis));
  EXPECT_FALSE(text.lines()[0].endsWith(kEllipsis));
  EXPECT_LE(text.width(), 260.0);
  EXPECT_DOUBLE_EQ(text.height(), 3 * 1.15 * 24);
  EXPECT_TRUE(text.lines()[0].startsWith(QStringLiteral("The quick")));
}

TEST(GraphicsText, LongTextWithinItsLineLimitIsNotCut) {
  const GraphicsText text(kLong, {24, 600, 0xFFFFFFFFu, TextAlign::left, 20, 260});
  EXPECT_FALSE(text.cut());
  EXPECT_GT(text.lines().size(), 3);
  for (const QString& line : text.lines()) EXPECT_FALSE(line.endsWith(kEllipsis));
  // Joining with single spaces restores the text, which proves that wrapping drops the space at
  // each break and neither loses nor splits a word.
  EXPECT_EQ(text.lines().join(QLatin1Char(' ')), kLong);
}

TEST(GraphicsText, LineFeedsBreakLinesAndACutAfterABreakKeepsTheLine) {
  const GraphicsText text(QStringLiteral("Amazing grace\nhow sweet\nthe sound"),
                          {30, 700, 0xFFFFFFFFu, TextAlign::center, 2, 1000});
  ASSERT_EQ(text.lines().size(), 2);
  EXPECT_EQ(text.lines()[0], QStringLiteral("Amazing grace"));
  // "how sweet" is well within 1000, so width is not what cuts it: the ellipsis shows that the
  // limit of two lines left "the sound" out.
  EXPECT_EQ(text.lines()[1], QStringLiteral("how sweet") + kEllipsis);
}

TEST(GraphicsText, UnboundedTextNeverWraps) {
  // The line and width limits are left at their defaults, which neither wrap nor cut.
  const GraphicsText text(kLong, {20, 700});
  ASSERT_EQ(text.lines().size(), 1);
  EXPECT_FALSE(text.cut());
  // QFontMetricsF takes its resolution from the paint device, so the comparison measures on a
  // canvas from newCanvas. One pixel is enough, as nothing is drawn.
  const QImage device = newCanvas(1, 1);
  const QFontMetricsF metrics(GraphicsText::font(20, 700), &device);
  EXPECT_NEAR(text.width(), metrics.horizontalAdvance(kLong), 0.5);
}

TEST(GraphicsText, AZeroWidthLimitShowsOnlyTheEllipsis) {
  const GraphicsText text(QStringLiteral("Name"), {20, 700, 0xFFFFFFFFu, TextAlign::left, 1, 0});
  ASSERT_EQ(text.lines().size(), 1);
  EXPECT_EQ(text.lines()[0], kEllipsis);
  // The reported width stays within the limit of 0 even though the one line shown, the ellipsis,
  // has a width of its own.
  EXPECT_LE(text.width(), 0.0);
}

TEST(GraphicsText, CentredLinesPaintAroundTheBoxCentre) {
  const GraphicsText text(QStringLiteral("WWWWWWWW\nI"), {40, 700, 0xFFFFFFFFu, TextAlign::center, 2, 1000});
  // int() drops the fraction, so the two extra pixels keep the right and bottom edges of the text
  // box inside the frame.
  const int w = int(text.width()) + 2;
  const int h = int(text.height()) + 2;
  const QByteArray frame = raster(w, h, [&](QPainter& p, double, double) { text.paint(p, {0, 0}); });
  // The short second line's ink lies around the middle of the box.
  int minX = w, maxX = -1;
  // The scan starts about two rows below the first line's 46, so that the wide row of W does not
  // count as ink of the second line.
  for (int y = int(1.15 * 40) + 2; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Counting pixels above half alpha leaves out the faint antialiased rim of the letter, which
      // would blur its measured edges.
      if (pixel(frame, w, x, y).a > 128) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
    }
  }
  // This check must come before the next one. With no ink at all, minX would still be w and maxX
  // -1, and their midpoint (w - 1) / 2 lies so near the box centre that the comparison below would
  // pass.
  ASSERT_GE(maxX, 0);
  EXPECT_NEAR((minX + maxX) / 2.0, text.width() / 2.0, 4.0);
}

// One stored value and what each of the four typed reads gives for it. Where the stored kind does
// not suit the read, the expected value is that read's default: "dflt", 1.5, 7 or true.
struct ConfigCase {
  const char* name;
  QVariant stored;
  QString text;
  double real;
  qint64 whole;
  bool flag;
};

TEST(SourceConfig, TypedReadsFollowTheStudioModelRules) {
  const ConfigCase cases[] = {
      {"missing", QVariant(), QStringLiteral("dflt"), 1.5, 7, true},
      {"text", QVariant(QStringLiteral("hi")), QStringLiteral("hi"), 1.5, 7, true},
      {"int", QVariant(3), QStringLiteral("dflt"), 3.0, 3, true},
      {"double", QVariant(2.75), QStringLiteral("dflt"), 2.75, 2, true},
      {"negative double", QVariant(-2.75), QStringLiteral("dflt"), -2.75, -2, true},
      {"flag", QVariant(false), QStringLiteral("dflt"), 1.5, 7, false},
      {"text true", QVariant(QStringLiteral("true")), QStringLiteral("true"), 1.5, 7, true},
      {"list", QVariant(QVariantList{1}), QStringLiteral("dflt"), 1.5, 7, true},
  };
  for (const ConfigCase& c : cases) {
    QVariantMap map;
    // An invalid QVariant marks the "missing" row: its key is left out of the map altogether
    // instead of being stored without a value.
    if (c.stored.isValid()) map.insert(QStringLiteral("k"), c.stored);
    const SourceConfig config(map);
    EXPECT_EQ(config.text(QStringLiteral("k"), QStringLiteral("dflt")), c.text) << c.name;
    EXPECT_DOUBLE_EQ(config.real(QStringLiteral("k"), 1.5), c.real) << c.name;
    EXPECT_EQ(config.whole(QStringLiteral("k"), 7), c.whole) << c.name;
    EXPECT_EQ(config.flag(QStringLiteral("k"), true), c.flag) << c.name;
  }
}

TEST(SourceConfig, ColoursAboveTwoToTheThirtyOneSurviveEveryNumberForm) {
  // 4294950656 is 0xFFFFBF00. The same 32 bits arrive as a double, as signed and unsigned 64-bit
  // numbers, and as an int, where they read as -16640; each form must give the same colour.
  for (const QVariant& stored : {QVariant(4294950656.0), QVariant(qint64(4294950656LL)),
                                 QVariant(quint64(4294950656ULL)), QVariant(int(0xFFFFBF00u))}) {
    const QVariantMap map{{QStringLiteral("argb"), stored}};
    EXPECT_EQ(SourceConfig(map).colour(QStringLiteral("argb"), 0), 0xFFFFBF00u) << stored.typeName();
  }
  EXPECT_EQ(SourceConfig(QVariantMap{}).colour(QStringLiteral("argb"), 0xFF120D07u), 0xFF120D07u);
}

TEST(Colours, AlphaReplacementDarkeningAndInterpolationTowardBlack) {
  // The alpha 0x40 already in the colour is replaced, not multiplied: 0.5 * 255 = 127.5 rounds to
  // 128.
  EXPECT_EQ(withAlpha(0x40FFBF00u, 0.5).alpha(), 128);
  EXPECT_EQ(withAlpha(0x40FFBF00u, 0.5).red(), 255);
  // Alpha 0xF0 passes through unchanged, and the scaled channels round to the nearest value, 184
  // and 138.
  EXPECT_EQ(darken(0xF0FFBF00u, 0.72), 0xF0B88A00u);  // 255*.72=183.6, 191*.72=137.52
  EXPECT_EQ(darken(0xFF102030u, 2.0), 0xFF204060u);
  EXPECT_EQ(darken(0xFFFF8000u, 2.0), 0xFFFFFF00u);  // clamped
  // Each channel moves 45 percent of the way to opaque black: 10 * 0.55 = 5.5 gives 6, 24 * 0.55 =
  // 13.2 gives 13 and 48 * 0.55 = 26.4 gives 26. Alpha rises meanwhile, because black is opaque
  // here.
  const QColor dark = towardBlack(0x800A1830u, 0.45);
  EXPECT_EQ(dark.alpha(), 185);  // 128 + 127*0.45
  EXPECT_EQ(dark.red(), 6);
  EXPECT_EQ(dark.green(), 13);
  EXPECT_EQ(dark.blue(), 26);
}

TEST(Raster, ProducesExactlyWidthTimesHeightTimesFourTransparentBytes) {
  const QByteArray frame = raster(37, 11, [](QPainter&, double w, double h) {
    EXPECT_DOUBLE_EQ(w, 37.0);
    EXPECT_DOUBLE_EQ(h, 11.0);
  });
  EXPECT_EQ(frame.size(), 37 * 11 * 4);
  EXPECT_TRUE(allTransparent(frame));
  // A width or height of zero or less gives an empty array without calling the painter; FAIL()
  // would report such a call.
  EXPECT_TRUE(raster(0, 10, [](QPainter&, double, double) { FAIL(); }).isEmpty());
  EXPECT_TRUE(raster(10, -3, [](QPainter&, double, double) { FAIL(); }).isEmpty());
}

TEST(Raster, FramesArePremultiplied) {
  const QByteArray frame = raster(2, 1, [](QPainter& p, double, double) {
    p.fillRect(QRectF(0, 0, 2, 1), withAlpha(0xFFFF8040u, 0.5));
  });
  EXPECT_TRUE(pixel(frame, 2, 0, 0).near({128, 64, 32, 128}, 1)) << pixel(frame, 2, 0, 0);
}

TEST(Raster, AFailingPaintReachesTheCaller) {
  EXPECT_THROW(raster(4, 4, [](QPainter&, double, double) { throw std::runtime_error("paint"); }),
               std::runtime_error);
}

TEST(PremultipliedToStraight, ExactForOpaqueAndTransparentAndRoundsTheRest) {
  QByteArray bytes;
  for (int v : {10, 20, 30, 255, /*transparent with junk*/ 5, 6, 7, 0, 64, 32, 0, 128, 128, 128, 128, 128})
    bytes.append(char(v));
  // The conversion happens in place. The third pixel shows the rounding: 64 * 255 / 128 = 127.5
  // gives 128, and 32 * 255 / 128 = 63.75 gives 64.
  premultipliedToStraight(bytes);
  const auto at = [&](int i) { return int(static_cast<unsigned char>(bytes[i])); };
  EXPECT_EQ((std::array{at(0), at(1), at(2), at(3)}), (std::array{10, 20, 30, 255}));
  // With alpha 0 there is nothing to divide by, so the leftover colour bytes are cleared, not
  // carried over.
  EXPECT_EQ((std::array{at(4), at(5), at(6), at(7)}), (std::array{0, 0, 0, 0}));
  EXPECT_EQ((std::array{at(8), at(9), at(10), at(11)}), (std::array{128, 64, 0, 128}));
  EXPECT_EQ((std::array{at(12), at(13), at(14), at(15)}), (std::array{255, 255, 255, 128}));
}

TEST(FadedFrame, FadesEachPixelInOnePassInEitherAlpha) {
  QImage canvas = newCanvas(4, 1);
  const QRgb pixels[] = {qRgba(10, 20, 30, 255), qRgba(0, 0, 0, 0), qRgba(64, 32, 0, 128), qRgba(1, 1, 1, 1)};
  for (int x = 0; x < 4; ++x) {
    // qRgba served just to pack four numbers. They are premultiplied already, so they go into the
    // scan line byte by byte, with no colour conversion that could change them.
    auto* p = canvas.scanLine(0) + 4 * x;
    p[0] = uchar(qRed(pixels[x])), p[1] = uchar(qGreen(pixels[x])), p[2] = uchar(qBlue(pixels[x])), p[3] = uchar(qAlpha(pixels[x]));
  }
  const auto bytes = [](const QByteArray& b) {
    std::vector<int> v;
    for (char c : b) v.push_back(int(static_cast<unsigned char>(c)));
    return v;
  };
  // Premultiplied output scales all four bytes, while straight output keeps the colour and scales
  // alpha alone. At 0.1 the factor is 26 / 255, so (64, 32, 0, 128) fades to (7, 3, 0, 13). Its
  // straight colour is still 128, 64, 0, because it is worked out from the unfaded pixel; dividing
  // the rounded 7 by 13 would give 137.
  const struct {
    double opacity;
    std::vector<int> premultiplied;
    std::vector<int> straight;
  } cases[] = {
      {1.0, {10, 20, 30, 255, 0, 0, 0, 0, 64, 32, 0, 128, 1, 1, 1, 1},
       {10, 20, 30, 255, 0, 0, 0, 0, 128, 64, 0, 128, 255, 255, 255, 1}},
      // 0.5 is 128 of 255.
      {0.5, {5, 10, 15, 128, 0, 0, 0, 0, 32, 16, 0, 64, 1, 1, 1, 1},
       {10, 20, 30, 128, 0, 0, 0, 0, 128, 64, 0, 64, 255, 255, 255, 1}},
      // A pixel whose faded alpha rounds to 0 is all zero in straight alpha too.
      {0.1, {1, 2, 3, 26, 0, 0, 0, 0, 7, 3, 0, 13, 0, 0, 0, 0},
       {10, 20, 30, 26, 0, 0, 0, 0, 128, 64, 0, 13, 0, 0, 0, 0}},
      {0.0, std::vector<int>(16, 0), std::vector<int>(16, 0)},
  };
  for (const auto& c : cases) {
    QByteArray premultiplied, straight;
    // Both calls must leave the canvas as it is, since the next case fades the same pixels again.
    fadedFrame(canvas, c.opacity, premultiplied);
    fadedStraightFrame(canvas, c.opacity, straight);
    EXPECT_EQ(bytes(premultiplied), c.premultiplied) << c.opacity;
    EXPECT_EQ(bytes(straight), c.straight) << c.opacity;
  }
}

TEST(ThreadCanvas, IsClearedForEachDrawingAndFollowsTheSize) {
  // The reference is to a canvas that later calls draw on again, so its contents hold until the
  // next threadCanvas call and have to be used or copied before it.
  QImage& first = threadCanvas(8, 4);
  ASSERT_EQ(first.size(), QSize(8, 4));
  EXPECT_EQ(first.format(), QImage::Format_RGBA8888_Premultiplied);
  const uchar* memory = first.constBits();
  paintOn(first, [](QPainter& p, double w, double h) { p.fillRect(QRectF(0, 0, w, h), Qt::red); });
  QImage& again = threadCanvas(8, 4);
  EXPECT_EQ(again.constBits(), memory) << "the same memory is drawn on again";
  EXPECT_EQ(again, newCanvas(8, 4)) << "cleared to transparent";
  EXPECT_EQ(threadCanvas(3, 5).size(), QSize(3, 5));
  EXPECT_EQ(threadCanvas(3, 5), newCanvas(3, 5));
  // A side of zero gives a null image, so callers have to expect one.
  EXPECT_TRUE(threadCanvas(0, 5).isNull());
}

// Both a text font and the icon font are named, so registration goes on after the first missing
// file and reports them together.
TEST(GraphicsFonts, MissingFilesAreNamedInTheError) {
  const QString error = registerGraphicsFonts(QStringLiteral("/nonexistent/fonts"),
                                              QStringLiteral("/nonexistent/icons.ttf"));
  EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/fonts/SpaceGrotesk_700Bold.ttf")));
  EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/icons.ttf")));
}

TEST(GraphicsFonts, TheIconFontHoldsEveryGlyphTheMarksUse) {
  // QRawFont reads the file directly, so this check does not depend on any font having been
  // registered before.
  const QRawFont icons(QString::fromLatin1(kDebianIconFont), 24);
  ASSERT_TRUE(icons.isValid()) << "install fonts-material-design-icons-iconfont";
  EXPECT_EQ(icons.familyName(), QString::fromLatin1(kIconFamily));
  for (char32_t codepoint : {0xe7fdu, 0xe029u, 0xe838u, 0xe80bu, 0xe037u, 0xeaaeu, 0xea19u, 0xe405u}) {
    EXPECT_TRUE(icons.supportsCharacter(codepoint)) << std::hex << unsigned(codepoint);
  }
}

}  // namespace
