// Holding screen, clock and presenter slide.
#include "overlay_test_support.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/holding_clock.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/graphics/overlay_renderer/presenter_slide.h"

#include <gtest/gtest.h>

using namespace overlay;
using namespace overlay_test;

namespace {

// Checks the drawing of a waiting screen, a clock pill and a presenter's text slide. Expected
// sizes are worked out from fractions of the frame height and from GraphicsText widths, then
// compared with the drawn result, while single-pixel probes confirm colours and placement. Layout
// helpers such as holdingLogoRect and fitPresenterBody are also called directly with plain
// numbers, without drawing a frame. The date helper supplies fixed times, by default on 5 March
// 2025, so the expected clock texts don't depend on when the tests run.
QDateTime at(int h, int m, int day = 5, int month = 3) { return QDateTime(QDate(2025, month, day), QTime(h, m)); }

// Midnight and noon are the edge cases of the 12-hour form: hour 0 becomes 12 AM and hour 12 stays
// 12 but turns PM. The hour keeps its leading zero in both forms, while the day of the month has
// none.
TEST(ClockTexts, TwelveAndTwentyFourHourForms) {
  const struct {
    int h, m;
    bool h24;
    const char* text;
  } cases[] = {{9, 5, true, "09:05"},     {21, 40, true, "21:40"},   {0, 0, true, "00:00"},
               {9, 5, false, "09:05 AM"}, {0, 30, false, "12:30 AM"}, {13, 5, false, "01:05 PM"},
               {12, 0, false, "12:00 PM"}, {23, 59, false, "11:59 PM"}};
  for (const auto& c : cases) {
    EXPECT_EQ(clockTexts(at(c.h, c.m), c.h24).time, QString::fromLatin1(c.text)) << c.text;
  }
  EXPECT_EQ(clockTexts(at(9, 5, 5, 3), true).date, QStringLiteral("5 Mar"));
  EXPECT_EQ(clockTexts(at(9, 5, 25, 12), true).date, QStringLiteral("25 Dec"));
  EXPECT_EQ(clockTexts(at(9, 5, 1, 1), true).date, QStringLiteral("1 Jan"));
}

// The pill is 0.075 of the frame height, so 1080 gives 81, and its text is 0.6 of that, 48.6 px.
// Its width is the measured text plus 0.9 x 81 = 72.9 px, rounded once at the end; rounding the
// parts separately could miss by a pixel.
TEST(Clock, SizeFollowsItsTextAndTheDateWidensIt) {
  const int H = 1080;
  EXPECT_EQ(clockHeight(H), 81);
  const RgbaImage plain = drawClock({}, H, at(13, 5));
  ASSERT_EQ(plain.h, 81);
  const double timeW = GraphicsText(QStringLiteral("13:05"), {0.6 * 81, 700}).width();
  EXPECT_EQ(plain.w, int(std::lround(timeW + 0.9 * 81)));
  EXPECT_EQ(plain.rgba.size(), plain.w * plain.h * 4);

  const QVariantMap withDate{{QStringLiteral("showDate"), true}, {QStringLiteral("format"), QStringLiteral("12h")}};
  const RgbaImage dated = drawClock(withDate, H, at(13, 5));
  const double pmW = GraphicsText(QStringLiteral("01:05 PM"), {0.6 * 81, 700}).width();
  const double dateW = GraphicsText(QStringLiteral("5 Mar"), {0.32 * 81, 500}).width();
  // The date adds its own width, measured at the smaller 0.32 x 81 size and weight 500, plus a gap
  // of 0.35 x 81 = 28.35 px.
  EXPECT_EQ(dated.w, int(std::lround(pmW + 0.9 * 81 + dateW + 0.35 * 81)));
  EXPECT_EQ(dated.rgba.size(), dated.w * dated.h * 4);

  // Pill: 0xCC120D07 with rounded corners.
  EXPECT_TRUE(pixel(plain.rgba, plain.w, plain.w / 2, 2).near(premultiplied(0xCC120D07u), 1));
  // The corner pixel lies outside the rounding, so it must stay fully transparent.
  EXPECT_EQ(pixel(plain.rgba, plain.w, 0, 0), Rgba{});
  writeReference(dated.rgba, dated.w, dated.h, QStringLiteral("clock_12h_date"));

  // These entry points take no time, so only sizes that don't depend on the text are checked:
  // 0.075 x 720 = 54.
  const RgbaImage now = OverlayRenderer::clockAsync({}, 720).result();
  EXPECT_EQ(now.h, 54);
  EXPECT_EQ(now.rgba.size(), now.w * now.h * 4);
  EXPECT_EQ(OverlayRenderer::clock({}, 4).rgba.size(), 0);  // 0.3 px rounds to nothing
}

// The logo is fitted into 0.6 of the width by 0.26 of the height, here 1152 x 280.8, keeping its
// aspect. A 400 x 200 logo is limited by height (scale 1.404), a 1000 x 100 one by width (scale
// 1.152). The centre stays at 0.33 of the height, 356.4, whichever side limits it.
TEST(HoldingLogo, BoxOfA1080pFrame) {
  const struct {
    double w, h, dw, dh;
  } cases[] = {{400, 200, 561.6, 280.8}, {200, 400, 140.4, 280.8}, {1000, 100, 1152, 115.2}};
  for (const auto& c : cases) {
    const QRectF r = holdingLogoRect(c.w, c.h, 1920, 1080);
    EXPECT_NEAR(r.width(), c.dw, 1e-9);
    EXPECT_NEAR(r.height(), c.dh, 1e-9);
    EXPECT_NEAR(r.center().x(), 960, 1e-9);
    EXPECT_NEAR(r.center().y(), 356.4, 1e-9);
  }
}

TEST(Holding, DefaultCardOnTheDarkBlueGradient) {
  const int W = 640, H = 360;
  const QByteArray frame = OverlayRenderer::holding({}, W, H, {});
  ASSERT_EQ(frame.size(), W * H * 4);
  EXPECT_TRUE(pixel(frame, W, 320, 0).near({10, 24, 48, 255}, 1)) << pixel(frame, W, 320, 0);
  EXPECT_TRUE(pixel(frame, W, 320, H - 1).near({6, 13, 26, 255}, 1)) << pixel(frame, W, 320, H - 1);
  // The amber soft circle lightens the top right.
  const Rgba tr = pixel(frame, W, 560, 60);
  // The gradient alone has a red value of about 6 to 10, so anything above 30 must come from the
  // circle.
  EXPECT_GT(tr.r, 30);
  // White title ink around the centre line.
  int minY = H, maxY = -1;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const Rgba p = pixel(frame, W, x, y);
      // Requiring all three channels above 200 keeps the dark gradient and the amber, which is low
      // in blue, out of the measured rows.
      if (p.r > 200 && p.g > 200 && p.b > 200) {
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  }
  ASSERT_GE(maxY, 0);
  EXPECT_NEAR((minY + maxY) / 2.0, 180.0, 6.0);
  writeReference(frame, W, H, QStringLiteral("holding_default"));
}

TEST(Holding, LogoMovesTheTitleAndShowLogoOffIgnoresIt) {
  QTemporaryDir dir;
  const QString logo = writeSolidPicture(dir, QStringLiteral("logo.png"), 400, 200, QColor(255, 0, 0));
  const int W = 1920, H = 1080;
  const QVariantMap titled{{QStringLiteral("title"), QStringLiteral("We start at ten")},
                           {QStringLiteral("subtitle"), QStringLiteral("Grace Chapel, Accra")}};
  const QByteArray withLogo = OverlayRenderer::holding(titled, W, H, logo);
  EXPECT_TRUE(pixel(withLogo, W, 960, 356).near({255, 0, 0, 255}, 1));
  // The logo's left edge is at 960 - 280.8 = 679.2, so the probes at 682 and 676 fall just inside
  // and just outside it. The wide tolerance of 60 on the outer probe makes the negative check
  // stricter.
  EXPECT_TRUE(pixel(withLogo, W, int(960 - 561.6 / 2 + 3), 356).near({255, 0, 0, 255}, 1));
  EXPECT_FALSE(pixel(withLogo, W, int(960 - 561.6 / 2 - 3), 356).near({255, 0, 0, 255}, 60));
  writeReference(withLogo, W, H, QStringLiteral("holding_logo"));

  QVariantMap off = titled;
  off.insert(QStringLiteral("showLogo"), false);
  const QByteArray noLogo = OverlayRenderer::holding(titled, W, H, {});
  // A hidden logo and a file that can't be loaded must both give the same bytes as no logo, so the
  // text may not keep the position it takes under a logo.
  EXPECT_EQ(OverlayRenderer::holding(off, W, H, logo), noLogo);
  EXPECT_EQ(OverlayRenderer::holding(titled, W, H, dir.filePath(QStringLiteral("gone.png"))), noLogo);
  EXPECT_EQ(OverlayRenderer::holdingAsync(titled, W, H, {}).result(), noLogo);
}

// The search starts at 0.10 H and goes down by 0.004 H until the height fits or 0.032 H is
// reached. That is 17 steps, hence 18 layouts when nothing fits, and the floor size is returned
// even though the text is still too tall.
TEST(PresenterBodyFit, ShrinksInStepsDownToItsFloor) {
  const BodyFit fits = fitPresenterBody(1080, [](double) { return 100.0; });
  EXPECT_DOUBLE_EQ(fits.size, 108.0);
  EXPECT_EQ(fits.layouts, 1);
  const BodyFit never = fitPresenterBody(1080, [](double) { return 5000.0; });
  EXPECT_NEAR(never.size, 0.032 * 1080, 1e-9);
  EXPECT_EQ(never.layouts, 18);
  // Height proportional to size: 10 lines of 1.15 s fit below 0.62 H from s < 58.2.
  const BodyFit some = fitPresenterBody(1080, [](double s) { return 10 * 1.15 * s; });
  // Eleven steps give 60.48, which is 695.5 px high against a limit of 669.6; the twelfth gives
  // 56.16 and 645.8 px, which fits.
  EXPECT_NEAR(some.size, (0.10 - 0.004 * 12) * 1080, 1e-9);
}

TEST(PresenterSlide, EmptySourceIsTheGradientAndCircles) {
  const int W = 640, H = 360;
  const QByteArray frame = OverlayRenderer::presenterSlide({}, W, H);
  ASSERT_EQ(frame.size(), W * H * 4);
  EXPECT_TRUE(pixel(frame, W, 400, 0).near({10, 7, 4, 255}, 1)) << pixel(frame, W, 400, 0);
  for (int x = 0; x < W; x += 5) {  // nothing white on the centre row
    ASSERT_LT(pixel(frame, W, x, H / 2).r, 60);
  }
}

TEST(PresenterSlide, HeadingIsCapitalisedAndLongBodiesAreCut) {
  const int W = 1280, H = 720;
  QVariantMap source{{QStringLiteral("heading"), QStringLiteral("verse 1")},
                     {QStringLiteral("body"), QStringLiteral("Amazing grace how sweet the sound\nThat saved a wretch like me")},
                     {QStringLiteral("reference"), QStringLiteral("John Newton")}};
  const QByteArray lower = OverlayRenderer::presenterSlide(source, W, H);
  source.insert(QStringLiteral("heading"), QStringLiteral("VERSE 1"));
  // Only the heading's case differs between the two sources, so identical bytes show that it is
  // capitalised before drawing.
  EXPECT_EQ(OverlayRenderer::presenterSlide(source, W, H), lower);
  writeReference(lower, W, H, QStringLiteral("presenter_slide"));

  QString longBody;
  for (int i = 0; i < 400; ++i) longBody += QStringLiteral("grace ");
  // At the floor size the body still needs more than eight lines: it is cut with "…".
  const GraphicsText cut(longBody, {0.032 * H, 700, 0xFFFBF7EFu, TextAlign::center, 8, 0.8 * W});
  EXPECT_EQ(cut.lines().size(), 8);
  EXPECT_TRUE(cut.lines().back().endsWith(kEllipsis));
  const QByteArray crowded = OverlayRenderer::presenterSlideAsync({{QStringLiteral("body"), longBody}}, W, H).result();
  EXPECT_EQ(crowded.size(), W * H * 4);
  writeReference(crowded, W, H, QStringLiteral("presenter_slide_long"));
}

}  // namespace
