// Ticker: items, pass arithmetic, title lookup, the strip and the heading plate.
#include "overlay_test_support.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/graphics/overlay_renderer/ticker_layout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace overlay;
using namespace overlay_test;

namespace {

// An invalid QVariant leaves its key out, so a test can build an entry that has no title at all,
// as distinct from one with an empty title.
QVariantMap entry(const QVariant& title, const QVariant& text) {
  QVariantMap m;
  if (title.isValid()) m.insert(QStringLiteral("title"), title);
  if (text.isValid()) m.insert(QStringLiteral("text"), text);
  return m;
}

TEST(TickerLines, EveryNonEmptyLineOfAnEntryScrollsUnderItsTitle) {
  const QVariantMap source{{QStringLiteral("items"),
                            QVariantList{entry(QStringLiteral(" News "), QStringLiteral("First line\n\n  Second line  ")),
                                         QStringLiteral("not a map"), 42,
                                         entry(QVariant(), QStringLiteral("Untitled")),
                                         entry(7, 12.5)}}};
  // Of the five elements, the bare text and the number 42 are skipped because they are not maps.
  // The first entry gives two lines: its blank middle line is dropped, and the lines and the title
  // are trimmed.
  const QVector<TickerLine> lines = OverlayRenderer::tickerLines(source);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0].line, QStringLiteral("First line"));
  EXPECT_EQ(lines[0].title, QStringLiteral("News"));
  EXPECT_EQ(lines[1].line, QStringLiteral("Second line"));
  EXPECT_EQ(lines[1].title, QStringLiteral("News"));
  EXPECT_EQ(lines[2].line, QStringLiteral("Untitled"));
  EXPECT_TRUE(lines[2].title.isEmpty());
  EXPECT_EQ(lines[3].line, QStringLiteral("12.5"));  // values of other kinds as their text
  EXPECT_EQ(lines[3].title, QStringLiteral("7"));
}

// Items whose text is blank count as no items, so "text" is used instead. There the inner line
// feed stays within one line, whereas in an entry it would start a second one. An "items" value
// that is not a list is passed over in the same way.
TEST(TickerLines, FallsBackToTheWholeTrimmedText) {
  const QVariantMap blankItems{{QStringLiteral("items"), QVariantList{entry(QStringLiteral("News"), QStringLiteral("  \n "))}},
                               {QStringLiteral("text"), QStringLiteral("  Welcome\nhome ")}};
  const QVector<TickerLine> lines = OverlayRenderer::tickerLines(blankItems);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].line, QStringLiteral("Welcome\nhome"));
  EXPECT_TRUE(lines[0].title.isEmpty());
  const QVariantMap notAList{{QStringLiteral("items"), QStringLiteral("oops")}, {QStringLiteral("text"), QStringLiteral("Hi")}};
  EXPECT_EQ(OverlayRenderer::tickerLines(notAList).size(), 1);
  EXPECT_TRUE(OverlayRenderer::tickerLines({{QStringLiteral("text"), QStringLiteral("   ")}}).isEmpty());
  EXPECT_TRUE(OverlayRenderer::tickerLines({}).isEmpty());
}

TEST(TickerPassLayout, OneItemOn1080p) {
  // The gap is 0.45 * 81 = 36.45 and a pass is the text with two gaps, 500 + 72.9 = 572.9.
  // Covering twice the output takes 3840 / 572.9 = 6.7, so 7 passes, and 4010.3 px round up to
  // 4011.
  const TickerPassLayout layout = tickerPassLayout({500.0}, {QString()}, 1920, 81);
  EXPECT_DOUBLE_EQ(layout.gap, 36.45);
  EXPECT_NEAR(layout.passW, 572.9, 1e-9);
  EXPECT_EQ(layout.reps, 7);
  EXPECT_EQ(layout.stripW, 4011);
  ASSERT_EQ(layout.spans.size(), 1);
  EXPECT_DOUBLE_EQ(layout.spans[0].start, 0.0);
  EXPECT_NEAR(layout.spans[0].end, 572.9, 1e-9);
}

TEST(TickerPassLayout, SpansFollowEachOtherAndStripLimitsHold) {
  const double gap = 0.45 * 81;
  // The text widths are chosen so that three items with two gaps each fill exactly 3000, of which
  // two passes cover twice the output.
  const double each = (3000.0 - 6 * gap) / 3;
  const TickerPassLayout three = tickerPassLayout({each, each, each}, {QStringLiteral("A"), QString(), QStringLiteral("C")}, 1920, 81);
  EXPECT_NEAR(three.passW, 3000.0, 1e-6);
  EXPECT_EQ(three.reps, 2);
  EXPECT_EQ(three.stripW, 6000);
  ASSERT_EQ(three.spans.size(), 3);
  EXPECT_DOUBLE_EQ(three.spans[1].start, three.spans[0].end);
  EXPECT_DOUBLE_EQ(three.spans[2].start, three.spans[1].end);
  EXPECT_DOUBLE_EQ(three.spans[2].end, three.passW);
  EXPECT_EQ(three.spans[2].title, QStringLiteral("C"));

  // One pass of 20000 already exceeds twice the output, and the strip is then held to 16000 px, so
  // it ends before its pass does.
  const TickerPassLayout huge = tickerPassLayout({20000.0 - 2 * gap}, {QString()}, 1920, 81);
  EXPECT_EQ(huge.reps, 1);
  EXPECT_EQ(huge.stripW, 16000);

  // Height 0 makes the gap 0 and the text adds nothing, so the pass is raised to 1; a pass of 0
  // could not be divided into the output width.
  const TickerPassLayout empty = tickerPassLayout({0.0}, {QString()}, 1920, 0);
  EXPECT_DOUBLE_EQ(empty.passW, 1.0);
  EXPECT_GE(empty.reps * empty.passW, 1920.0);  // whole passes across the output
  EXPECT_EQ(empty.stripW, 1920);
}

TEST(TickerPassLayout, VeryWideOutputsGetWholePassesAcrossTheirWidth) {
  // 40 passes of 28 px are 1120 px: fewer than the 4000 px output.
  const TickerPassLayout layout = tickerPassLayout({10.0}, {QString()}, 4000, 20);
  EXPECT_DOUBLE_EQ(layout.passW, 28.0);
  // 4000 / 28 = 142.86, so 143 passes cover the output once. Covering it twice, as shorter strips
  // do, would take 286.
  EXPECT_EQ(layout.reps, 143);
  EXPECT_EQ(layout.stripW, 4004);
  EXPECT_GE(layout.stripW, 4000);
}

TEST(TickerTitleAt, WrapsPositiveAndNegativeOffsets) {
  const QVector<TickerSpan> spans{{0.0, 300.0, QStringLiteral("A")}, {300.0, 572.9, QStringLiteral("B")}};
  const struct {
    double x;
    const char* title;
  } cases[] = {{0, "A"},   {54.2, "A"},  {1200, "A"},  {-100, "B"}, {300, "B"},
               {572.9, "A"}, {-0.001, "B"}, {299.999, "A"}, {1e9, "A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(OverlayRenderer::tickerTitleAt(spans, 572.9, c.x), QString::fromLatin1(c.title)) << c.x;
  }
  // Without spans, with a pass that is not positive, or with an offset that is not a number, no
  // place can be worked out and the title is empty.
  EXPECT_EQ(OverlayRenderer::tickerTitleAt({}, 572.9, 10), QString());
  EXPECT_EQ(OverlayRenderer::tickerTitleAt(spans, 0, 10), QString());
  EXPECT_EQ(OverlayRenderer::tickerTitleAt(spans, -5, 10), QString());
  EXPECT_EQ(OverlayRenderer::tickerTitleAt(spans, 572.9, std::nan("")), QString());
  // A gap in the spans falls to the last span's title.
  const QVector<TickerSpan> gappy{{0.0, 100.0, QStringLiteral("A")}, {200.0, 300.0, QStringLiteral("Z")}};
  EXPECT_EQ(OverlayRenderer::tickerTitleAt(gappy, 300, 150), QStringLiteral("Z"));
}

TEST(TickerHeadWidth, MeasuresTheWidestTitleInCapitals) {
  const int h = 81;
  EXPECT_EQ(OverlayRenderer::tickerHeadWidth({{QStringLiteral("text"), QStringLiteral("Hello")}}, h), 0);
  const QVariantMap source{{QStringLiteral("items"), QVariantList{entry(QStringLiteral("News"), QStringLiteral("a")),
                                                                  entry(QVariant(), QStringLiteral("b"))}}};
  // The expected width is measured in the heading's own style: capitals, 0.4 of the height, weight
  // 800. In lower case the text would have another width. The plate adds 1.1 times the height
  // around it.
  const double news = GraphicsText(QStringLiteral("NEWS"), {0.4 * h, 800, 0xFF1F1405u}).width();
  EXPECT_EQ(OverlayRenderer::tickerHeadWidth(source, h), int(std::ceil(news + 1.1 * h)));
  // A text width of 0 means that no entry has a title, so there is no plate at all, not one of
  // bare padding, which would be 90. With text, 100.2 + 89.1 = 189.3 rounds up to 190.
  EXPECT_EQ(tickerHeadWidthFor(0.0, h), 0);
  EXPECT_EQ(tickerHeadWidthFor(100.2, 81), 190);
}

TEST(Ticker, StripOfBackgroundTopLineTextAndDots) {
  const int W = 1920, h = 81;
  const QVariantMap source{{QStringLiteral("items"), QVariantList{entry(QStringLiteral("Notice"), QStringLiteral("Service at ten"))}}};
  const TickerStrip strip = OverlayRenderer::ticker(source, W, h);
  ASSERT_EQ(strip.h, h);
  ASSERT_EQ(strip.rgba.size(), qsizetype(strip.w) * h * 4);
  ASSERT_EQ(strip.spans.size(), 1);
  EXPECT_EQ(strip.spans[0].title, QStringLiteral("Notice"));
  EXPECT_GE(strip.w, 2 * W);
  // The strip is as many whole passes as cover twice the output, rounded up to a whole pixel at
  // the end.
  EXPECT_NEAR(strip.w, std::ceil(std::ceil(2.0 * W / strip.passW) * strip.passW), 0.0);

  const Rgba background = premultiplied(0xEB120D07u);  // 0x120D07 at alpha 0.92
  // Row 8 lies below the top line and above the letters, so this pixel shows the bare background.
  EXPECT_TRUE(pixel(strip.rgba, strip.w, 3, 8).near(background, 1)) << pixel(strip.rgba, strip.w, 3, 8);
  EXPECT_TRUE(pixel(strip.rgba, strip.w, 500, 1).near({255, 191, 0, 255}, 0));
  EXPECT_TRUE(pixel(strip.rgba, strip.w, 500, 3).near({255, 191, 0, 255}, 0));
  // A pass is the text, a gap, the dot and another gap. Taking both gaps from the end of the span
  // gives back the text width, and the dot is centred one gap after it.
  const double textW = strip.spans[0].end - 2 * 0.45 * h;
  const int dotX = int(textW + 0.45 * h);
  // The dot is translucent, so its expected colour is blended over the background; the tolerance
  // of 2 allows for rounding in both layers.
  const Rgba dot = over(premultiplied(0xD9FFBF00u), background);
  EXPECT_TRUE(pixel(strip.rgba, strip.w, dotX, int(h / 2.0 + 2)).near(dot, 2)) << pixel(strip.rgba, strip.w, dotX, int(h / 2.0 + 2));
  // The second pass repeats the first exactly where it starts on a whole pixel.
  writeReference(strip.rgba, strip.w, strip.h, QStringLiteral("ticker_strip"));
}

TEST(Ticker, EmptyTickerIsAStripOfDots) {
  const TickerStrip strip = OverlayRenderer::ticker({}, 1280, 54);
  ASSERT_EQ(strip.spans.size(), 1);
  EXPECT_TRUE(strip.spans[0].title.isEmpty());
  EXPECT_EQ(strip.rgba.size(), qsizetype(strip.w) * 54 * 4);
  EXPECT_EQ(OverlayRenderer::tickerHeadWidth({}, 54), 0);
  // With no text a pass is just two gaps, 48.6 px at height 54, so the first dot is centred at
  // 24.3. Row 29 is two below half the height, where the dots sit.
  const int dotX = int(strip.spans[0].end - 0.45 * 54);
  EXPECT_GT(pixel(strip.rgba, strip.w, dotX, 29).r, 200);
}

TEST(TickerHeading, AmberPlateWithASlantedShadedEdge) {
  const int w = 240, h = 81;
  const QByteArray plate = OverlayRenderer::tickerHeading(QStringLiteral("notice"), w, h);
  ASSERT_EQ(plate.size(), w * h * 4);
  // The parentheses around the braces are needed: without them the macro would take the commas for
  // separators between its arguments.
  EXPECT_EQ(pixel(plate, w, 3, 3), (Rgba{255, 191, 0, 255}));
  EXPECT_EQ(pixel(plate, w, w - 1, h - 1), Rgba{});  // right of the slant
  // The right edge leans in by 0.32 * 81 = 25.92 px from top to bottom, so at mid height it is
  // 12.96 px in. Three pixels further left is column 224, the middle of the shaded band.
  const double s = 0.32 * h;
  const int edgeX = int(w - s / 2 - 3);  // inside the 6 px band at mid height
  EXPECT_TRUE(pixel(plate, w, edgeX, h / 2).near(over(premultiplied(0x40000000u), {255, 191, 0, 255}), 2))
      << pixel(plate, w, edgeX, h / 2);
  // Dark brown capitals centred in the plate less half its slant.
  double sumX = 0;
  int count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = pixel(plate, w, x, y);
      // Low red picks out the letters: the amber has red 255 and the shaded band about 191. Asking
      // for full alpha drops the blended pixels along the slant.
      if (p.r < 120 && p.a == 255) {
        sumX += x;
        ++count;
      }
    }
  }
  ASSERT_GT(count, 100);
  // The target is (240 - 12.96) / 2 = 113.52. The letters' ink is not spread evenly, so its mean
  // may lie a few pixels off the centre of the text.
  EXPECT_NEAR(sumX / count, (w - 0.5 * s) / 2.0, 6.0);
  // The heading turns its title into capitals itself, so callers may pass it in any case.
  EXPECT_EQ(plate, OverlayRenderer::tickerHeading(QStringLiteral("NOTICE"), w, h));
  writeReference(plate, w, h, QStringLiteral("ticker_heading"));
  EXPECT_TRUE(OverlayRenderer::tickerHeading(QStringLiteral("x"), 0, h).isEmpty());
}

TEST(Ticker, AsyncHeadingMatches) {
  // result() blocks until the background drawing is done, so no event loop is needed here.
  EXPECT_EQ(OverlayRenderer::tickerHeadingAsync(QStringLiteral("News"), 90, 27).result(),
            OverlayRenderer::tickerHeading(QStringLiteral("News"), 90, 27));
}

}  // namespace
