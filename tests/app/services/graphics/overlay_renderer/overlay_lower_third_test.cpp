// Lower thirds: design names, geometry, the six designs' fills, animation and marks.
#include "overlay_test_support.h"
#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/image_decode.h"
#include "services/graphics/overlay_renderer/lower_third.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "support/premultiplied_lower_third.h"

#include <gtest/gtest.h>

#include <QFuture>

#include <algorithm>
#include <cstdlib>

using namespace overlay;
using namespace overlay_test;
using test_support::premultipliedLowerThird;

namespace {

// Verifies a name-and-subtitle strip in its six designs, first through the pure geometry functions
// and then by probing rendered pixels. A source map built by strap goes through
// premultipliedLowerThird, and the resulting frame is compared with expected colours or with a
// second frame that should match or differ. Most frames share one canvas, a strip of a 1080p
// picture, whose bar occupies the lower 64 percent, so the probe coordinates depend on that size.
// The last test compares the straight-alpha frames of the animation path with the premultiplied
// ones.
constexpr int kW = 1920;
constexpr int kH = 238;  // 0.22 x 1080 rounded
constexpr quint32 kAmber = 0xFFFFBF00u;

QVariantMap strap(const QString& style, const QString& title = QStringLiteral("Pastor John Mensah"),
                  const QString& subtitle = QStringLiteral("Senior pastor")) {
  return {{QStringLiteral("style"), style}, {QStringLiteral("title"), title}, {QStringLiteral("subtitle"), subtitle}};
}

// Old names such as bar or glass map to a current design. Matching is exact, including case and
// spaces, and anything else falls back to modern: "Glass" therefore gives modern, while "glass"
// gives elegant.
TEST(NormalizeDesign, MapsEveryStoredNameToOneOfTheSixDesigns) {
  const std::pair<const char*, const char*> cases[] = {
      {"modern", "modern"}, {"clean", "clean"},     {"elegant", "elegant"}, {"gold", "gold"},
      {"guest", "guest"},   {"event", "event"},     {"bar", "modern"},      {"broadcast", "modern"},
      {"pill", "clean"},    {"minimal", "clean"},   {"glass", "elegant"},   {"Modern", "modern"},
      {"", "modern"},       {"Glass", "modern"},    {" clean", "modern"},   {"neon", "modern"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(OverlayRenderer::normalizeDesign(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
  }
}

// The bar height is 0.64 x 238 = 152.32, the band above it takes the remaining 85.68, and the
// padding is 0.32 of the bar height.
TEST(LowerThirdGeometry, StripOfA1080pCanvas) {
  const LowerThirdGeometry g = lowerThirdGeometry(kH);
  EXPECT_NEAR(g.bH, 152.32, 1e-9);
  EXPECT_NEAR(g.top, 85.68, 1e-9);
  EXPECT_NEAR(g.pad, 48.7424, 1e-9);
}

// Only clean and event move their text when there is a mark; the other designs start it at the
// same place either way. For clean, the padding of 0.32 bH plus a mark of 0.66 bH ends at 0.98 bH,
// which leaves a gap of 0.256 bH before the text at 1.236 bH, about 188 px.
TEST(LowerThirdGeometry, TextStartOfEachDesign) {
  const double bH = 152.32, pad = 48.7424;
  const struct {
    const char* design;
    bool hasMark;
    double x;
  } cases[] = {
      {"clean", false, pad},           {"clean", true, 1.236 * bH},
      {"elegant", false, 0.78 * 0.19 * kW + 0.6 * pad}, {"elegant", true, 0.78 * 0.19 * kW + 0.6 * pad},
      {"gold", false, 3.142 * bH},     {"gold", true, 3.142 * bH},
      {"guest", false, 1.26 * bH},     {"guest", true, 1.26 * bH},
      {"event", false, 0.8 * pad},     {"event", true, 1.08 * bH},
      {"modern", false, 2.396 * bH},   {"modern", true, 2.396 * bH},
  };
  // The mark flag is part of the failure message because each design appears twice in the table.
  for (const auto& c : cases) {
    EXPECT_NEAR(lowerThirdTextX(QString::fromLatin1(c.design), kW, kH, c.hasMark), c.x, 1e-6)
        << c.design << " mark " << c.hasMark;
  }
}

TEST(LowerThirdGeometry, ScalesAreClampedAndSmallSubtitlesGetThreeLines) {
  const double bH = 152.32;
  EXPECT_NEAR(wordsSizes(bH, 1.0, 3.0, 1.0).titleSize, 0.36 * bH * 1.5, 1e-9);
  EXPECT_NEAR(wordsSizes(bH, 1.0, 0.1, 1.0).titleSize, 0.36 * bH * 0.4, 1e-9);
  EXPECT_NEAR(wordsSizes(bH, 1.0, 1.0, 0.5).subSize, 0.21 * bH * 0.5, 1e-9);
  EXPECT_EQ(wordsSizes(bH, 1.0, 1.0, 0.5).subMaxLines, 3);
  EXPECT_EQ(wordsSizes(bH, 1.0, 1.0, 0.85).subMaxLines, 2);
  EXPECT_NEAR(wordsSizes(bH, 1.0, 1.0, 9.0).subSize, 0.21 * bH * 1.6, 1e-9);
  EXPECT_NEAR(wordsSizes(bH, 1.08, 1.0, 1.0).titleSize, 0.36 * bH * 1.08, 1e-9);
}

TEST(LowerThirdGeometry, EasingAndLogoFit) {
  // The easing is cubic and slows towards the end: 1 - (1 - 0.5)^3 = 0.875. Progress outside 0 to
  // 1 is clamped first.
  EXPECT_DOUBLE_EQ(easedProgress(0.5), 0.875);
  EXPECT_DOUBLE_EQ(easedProgress(-2), 0.0);
  EXPECT_DOUBLE_EQ(easedProgress(7), 1.0);
  // The longer side fills the box and the other follows the aspect: 100 x 400 in a box of 100
  // becomes 25 x 100.
  EXPECT_EQ(markLogoSize(100, 400, 100), QSizeF(25, 100));
  EXPECT_EQ(markLogoSize(400, 100, 100), QSizeF(100, 25));
  EXPECT_EQ(iconCodepoint(QStringLiteral("globe")), 0xe80bu);
  EXPECT_EQ(iconCodepoint(QStringLiteral("none")), 0u);
  // Icon names are case-sensitive, and a name that isn't recognised gives 0, the same value as
  // "none".
  EXPECT_EQ(iconCodepoint(QStringLiteral("Globe")), 0u);
}

TEST(LowerThird, EveryDesignKeepsTheTopBandTransparentAndFillsItsBar) {
  struct Probe {
    const char* design;
    int x, y;
    quint32 expected;  // ARGB, compared premultiplied
    int tolerance;
  };
  // The points lie near the right edge, in the thin lines or in the plate, where the title and
  // subtitle don't cover the colour being tested. Row 236 falls in the bottom line and row 87 just
  // below the bar's top edge at 85.68.
  const Probe probes[] = {
      {"clean", 1900, 120, 0xF0101418u, 1},      // flat bar
      {"clean", 1900, 236, kAmber, 1},           // growing line, full length at progress 1
      {"gold", 20, 150, darken(kAmber, 0.86), 1},  // plate
      {"gold", 1900, 236, kAmber, 1},
      {"guest", 1000, 87, kAmber, 1},            // top line, 4 px
      {"event", 1900, 236, kAmber, 1},
      {"modern", 1900, 236, kAmber, 1},          // growing line from E to W
  };
  for (const Probe& probe : probes) {
    const QByteArray frame = premultipliedLowerThird(strap(QString::fromLatin1(probe.design)), kW, kH, {});
    ASSERT_EQ(frame.size(), kW * kH * 4);
    const Rgba got = pixel(frame, kW, probe.x, probe.y);
    EXPECT_TRUE(got.near(premultiplied(probe.expected), probe.tolerance))
        << probe.design << " at " << probe.x << "," << probe.y << " got " << got << " want "
        << premultiplied(probe.expected);
    // Rows 0 to 84 lie wholly above the bar, which starts at 85.68. Row 85 is left out because the
    // edge may cover it partly.
    for (int y = 0; y < 85; y += 7) {
      for (int x = 0; x < kW; x += 97) ASSERT_EQ(pixel(frame, kW, x, y), Rgba{}) << probe.design << " " << x << "," << y;
    }
  }
}

TEST(LowerThird, ModernTopLineLiesOverTheBar) {
  const QByteArray frame = premultipliedLowerThird(strap(QStringLiteral("modern")), kW, kH, {});
  // The line is itself translucent (alpha 242), so the expected colour is the line composited over
  // the bar, not the line's own colour.
  const Rgba want = over(premultiplied(0xF2FFBF00u), premultiplied(0xF50C1E4Au));
  EXPECT_TRUE(pixel(frame, kW, 1000, 87).near(want, 2)) << pixel(frame, kW, 1000, 87) << " want " << want;
}

TEST(LowerThird, ElegantBarGradientAndWedge) {
  // Empty title and subtitle keep ink away from the probes.
  const QByteArray frame = premultipliedLowerThird(strap(QStringLiteral("elegant"), QString(), QString()), kW, kH, {});
  // The bar gradient's stop at 0.6 W is 0xC2070B14; the wedge is accent at its top-left corner.
  EXPECT_TRUE(pixel(frame, kW, 1152, 200).near(premultiplied(0xC2070B14u), 2)) << pixel(frame, kW, 1152, 200);
  EXPECT_TRUE(pixel(frame, kW, 3, 95).near(premultiplied(kAmber), 4)) << pixel(frame, kW, 3, 95);
  // From the stop at 0.6 W to the right edge the colour stays the same and only the alpha falls,
  // from 0xC2 to 0x99.
  EXPECT_TRUE(pixel(frame, kW, kW - 1, 200).near(premultiplied(0x99070B14u), 2)) << pixel(frame, kW, kW - 1, 200);
}

TEST(LowerThird, ModernPlateAndEventBar) {
  const QByteArray modern = premultipliedLowerThird(strap(QStringLiteral("modern"), QString(), QString()), kW, kH, {});
  EXPECT_TRUE(pixel(modern, kW, 2, 92).near(premultiplied(kAmber), 4)) << pixel(modern, kW, 2, 92);
  // Bar gradient from 0xF50C1E4A to 0xF507112E: alpha 245 throughout, right of the plate.
  EXPECT_NEAR(pixel(modern, kW, 1200, 160).a, 245, 1);
  const QByteArray event = premultipliedLowerThird(strap(QStringLiteral("event"), QString(), QString()), kW, kH, {});
  // Row 230 is still bar; the amber bottom line shows further down, at row 236.
  EXPECT_TRUE(pixel(event, kW, kW - 2, 230).near(premultiplied(0xFF14102Au), 3)) << pixel(event, kW, kW - 2, 230);
}

TEST(LowerThird, ProgressZeroIsTransparentAndHalfFadesAndSlides) {
  const QVariantMap source = strap(QStringLiteral("clean"));
  const QByteArray none = premultipliedLowerThird(source, kW, kH, {}, 0.0);
  // A hidden strip is still a full-size buffer, so callers can rely on its length.
  ASSERT_EQ(none.size(), kW * kH * 4);
  EXPECT_TRUE(allTransparent(none));
  EXPECT_TRUE(allTransparent(premultipliedLowerThird(source, kW, kH, {}, -1.0)));

  const QByteArray half = premultipliedLowerThird(source, kW, kH, {}, 0.5);
  // Shifted left by 0.125 W = 240 px: the bar ends at 1680.
  EXPECT_EQ(pixel(half, kW, 1700, 120), Rgba{});
  const Rgba bar = premultiplied(0xF0101418u);
  EXPECT_TRUE(pixel(half, kW, 1600, 120).near({bar.r / 2, bar.g / 2, bar.b / 2, bar.a / 2}, 1)) << pixel(half, kW, 1600, 120);
  // Growing line: e = 0.875, from -240 to 0.875 W - 240 = 1440, at half opacity.
  EXPECT_TRUE(pixel(half, kW, 1400, 236).near({128, 96, 0, 128}, 1)) << pixel(half, kW, 1400, 236);
  // Beyond the line's end at 1440 only the bar is left, at half strength.
  EXPECT_TRUE(pixel(half, kW, 1460, 236).near({bar.r / 2, bar.g / 2, bar.b / 2, bar.a / 2}, 1));

  // Progress above 1 is clamped, so an animation that overshoots shows the finished strip.
  EXPECT_EQ(premultipliedLowerThird(source, kW, kH, {}, 1.0), premultipliedLowerThird(source, kW, kH, {}, 4.0));
}

// Leftmost bright pixel of the title rows.
int titleInkStart(const QByteArray& frame, int fromX) {
  // Returning kW means that no bright pixel was found, which is far enough from the expected
  // positions to fail the caller's check.
  int best = kW;
  for (int y = 100; y < 200; ++y) {
    // Each row is searched only up to the best position so far, since a pixel further right can't
    // improve the result. Amber has no blue and therefore doesn't count as ink.
    for (int x = fromX; x < std::min(best, kW); ++x) {
      const Rgba p = pixel(frame, kW, x, y);
      if (p.r > 200 && p.g > 200 && p.b > 200) {
        best = x;
        break;
      }
    }
  }
  return best;
}

TEST(LowerThird, TitleStartsWhereTheDesignPlacesIt) {
  const QByteArray plain = premultipliedLowerThird(strap(QStringLiteral("clean"), QStringLiteral("HELLO"), {}), kW, kH, {});
  // The tolerance of 8 px covers the small space a font leaves before the stem of the H.
  EXPECT_NEAR(titleInkStart(plain, 0), 48.74, 8);
  QVariantMap withIcon = strap(QStringLiteral("clean"), QStringLiteral("HELLO"), {});
  withIcon.insert(QStringLiteral("icon"), QStringLiteral("mic"));
  const QByteArray marked = premultipliedLowerThird(withIcon, kW, kH, {});
  // The mark spans about 49 to 149, so the search from 160 can't take any of its pixels for the
  // title. The expected start is 188.27.
  EXPECT_NEAR(titleInkStart(marked, 160), 1.236 * 152.32, 8);
  const QByteArray modern = premultipliedLowerThird(strap(QStringLiteral("modern"), QStringLiteral("HELLO"), {}), kW, kH, {});
  // Starting at 300 leaves out whatever the design draws further left; the title is expected at
  // 364.96.
  EXPECT_NEAR(titleInkStart(modern, 300), 2.396 * 152.32, 8);
}

TEST(LowerThird, LogoTakesThePlaceOfTheIcon) {
  QTemporaryDir dir;
  const QString logo = writeSolidPicture(dir, QStringLiteral("logo.png"), 100, 100, QColor(255, 0, 0));
  QVariantMap source = strap(QStringLiteral("clean"));
  source.insert(QStringLiteral("icon"), QStringLiteral("globe"));
  const LowerThirdGeometry g = lowerThirdGeometry(kH);
  // The mark is 0.66 of the bar height, about 100.5 px, and is centred vertically by leaving 0.17
  // above it and 0.17 below.
  const double size = 0.66 * g.bH;
  const int cx = int(g.pad + size / 2);
  // This point is 6 percent down from the mark's top, at row 117, where the disc is visible above
  // the glyph.
  const int nearTop = int(g.top + 0.17 * g.bH + 0.06 * size);

  const QByteArray icon = premultipliedLowerThird(source, kW, kH, {});
  EXPECT_TRUE(pixel(icon, kW, cx, nearTop).near(premultiplied(kAmber), 2)) << pixel(icon, kW, cx, nearTop);
  int darkGlyph = 0;
  for (int y = int(g.top + 0.17 * g.bH); y < int(g.top + 0.17 * g.bH + size); ++y) {
    for (int x = int(g.pad); x < int(g.pad + size); ++x) {
      const Rgba p = pixel(icon, kW, x, y);
      // The bar around the disc is dark as well, but its alpha is 240, so requiring 255 counts
      // only pixels on the opaque disc.
      darkGlyph += (p.a == 255 && p.r < 80 && p.g < 60) ? 1 : 0;
    }
  }
  EXPECT_GT(darkGlyph, 200) << "the globe glyph is drawn dark on the accent disc";

  const QByteArray withLogo = premultipliedLowerThird(source, kW, kH, logo);
  EXPECT_TRUE(pixel(withLogo, kW, cx, nearTop).near({255, 0, 0, 255}, 2)) << pixel(withLogo, kW, cx, nearTop);

  // The source still names the globe, so a failed logo must bring back the icon and not leave an
  // empty mark.
  const QByteArray broken = premultipliedLowerThird(source, kW, kH, dir.filePath(QStringLiteral("missing.png")));
  EXPECT_EQ(broken, icon) << "a logo that fails to load counts as no logo";
}

TEST(LowerThird, PortraitLogoKeepsItsAspectInTheMark) {
  QTemporaryDir dir;
  const QString logo = writeSolidPicture(dir, QStringLiteral("tall.png"), 50, 200, QColor(0, 255, 0));
  const QByteArray frame = premultipliedLowerThird(strap(QStringLiteral("clean")), kW, kH, logo);
  const LowerThirdGeometry g = lowerThirdGeometry(kH);
  const double size = 0.66 * g.bH;
  // The logo reaches the full height of the box, so its middle row is sure to cross it.
  const int midY = int(g.top + 0.17 * g.bH + size / 2);
  EXPECT_TRUE(pixel(frame, kW, int(g.pad + size / 2), midY).near({0, 255, 0, 255}, 2));
  // Drawn size/4 wide, centred: the box's left quarter shows the accent disc, not the logo.
  EXPECT_FALSE(pixel(frame, kW, int(g.pad + size * 0.2), midY).near({0, 255, 0, 255}, 30));
}

TEST(LowerThird, UpperCaseDesignsIgnoreTheTitlesCase) {
  // Identical frames show that these designs capitalise the title before it is measured and drawn.
  // The second loop is the counterpart: there the case must remain visible.
  for (const char* design : {"modern", "gold", "event"}) {
    EXPECT_EQ(premultipliedLowerThird(strap(QString::fromLatin1(design), QStringLiteral("Grace")), kW, kH, {}),
              premultipliedLowerThird(strap(QString::fromLatin1(design), QStringLiteral("GRACE")), kW, kH, {}))
        << design;
  }
  for (const char* design : {"clean", "elegant", "guest"}) {
    EXPECT_NE(premultipliedLowerThird(strap(QString::fromLatin1(design), QStringLiteral("Grace")), kW, kH, {}),
              premultipliedLowerThird(strap(QString::fromLatin1(design), QStringLiteral("GRACE")), kW, kH, {}))
        << design;
  }
}

TEST(LowerThird, GuestIgnoresScalesAndOldNamesDrawTheirDesign) {
  QVariantMap scaled = strap(QStringLiteral("guest"));
  scaled.insert(QStringLiteral("titleScale"), 1.4);
  scaled.insert(QStringLiteral("subScale"), 0.5);
  // Both scales are set to values that would change the text sizes elsewhere, yet guest must give
  // the same bytes as without them.
  EXPECT_EQ(premultipliedLowerThird(scaled, kW, kH, {}), premultipliedLowerThird(strap(QStringLiteral("guest")), kW, kH, {}));
  EXPECT_EQ(premultipliedLowerThird(strap(QStringLiteral("glass")), kW, kH, {}),
            premultipliedLowerThird(strap(QStringLiteral("elegant")), kW, kH, {}));
  EXPECT_EQ(premultipliedLowerThird(strap(QStringLiteral("Modern")), kW, kH, {}),
            premultipliedLowerThird(strap(QStringLiteral("modern")), kW, kH, {}));
  QVariantMap bigger = strap(QStringLiteral("modern"));
  bigger.insert(QStringLiteral("titleScale"), 1.4);
  // The counterpart for guest: modern does react to the same titleScale key, and 1.4 is below the
  // upper limit of 1.5, so the clamp doesn't alter it.
  EXPECT_NE(premultipliedLowerThird(bigger, kW, kH, {}), premultipliedLowerThird(strap(QStringLiteral("modern")), kW, kH, {}));
}

// The finished frames go to writeReference under the design's name. Apart from that, the only
// check here is that a frame at half progress, drawn with an icon, has the full size.
TEST(LowerThird, ReferencePicturesOfEveryDesign) {
  for (const char* design : {"modern", "clean", "elegant", "gold", "guest", "event"}) {
    QVariantMap source = strap(QString::fromLatin1(design), QStringLiteral("Pastor John Mensah"),
                               QStringLiteral("Senior pastor, Grace Chapel"));
    source.insert(QStringLiteral("icon"), QStringLiteral("church"));
    const QByteArray frame = premultipliedLowerThird(source, kW, kH, {});
    writeReference(frame, kW, kH, QStringLiteral("lower_third_%1").arg(QLatin1String(design)));
    const QByteArray half = premultipliedLowerThird(source, kW, kH, {}, 0.5);
    EXPECT_EQ(half.size(), kW * kH * 4);
  }
}

TEST(DesignSwatch, UnknownIdsDrawTheModernSwatch) {
  // Paints through the same raster helper at a fixed size of 112 x 38, so two swatches can be
  // compared byte by byte.
  const auto swatch = [](const char* design) {
    return raster(112, 38, [&](QPainter& p, double w, double h) {
      paintDesignSwatch(p, QSizeF(w, h), QString::fromLatin1(design), kAmber);
    });
  };
  EXPECT_EQ(swatch("neon"), swatch("modern"));
  // Without this difference, the equality above would also hold if the design name were ignored.
  EXPECT_NE(swatch("gold"), swatch("modern"));
  // The swatch uses the clean bar's colour fully opaque, while the strip itself draws it at alpha
  // 0xF0.
  EXPECT_TRUE(pixel(swatch("clean"), 112, 100, 10).near(premultiplied(0xFF101418u), 1));
}

// The frame an animation pushes is the lower third's picture in straight alpha, at every
// progress and whether or not the buffer handed in can be reused.
TEST(LowerThird, TheFrameFormIsTheSamePictureInStraightAlpha) {
  // The height follows the usual strip rule for a 360-line picture: 0.22 x 360 = 79.2, rounded to
  // 79.
  constexpr int w = 640, h = 79;
  const QVariantMap source = strap(QStringLiteral("gold"));
  for (const double progress : {1.0, 0.7, 0.3, 0.0}) {
    // Inside this loop the name refers to the frame and hides the colour helper called
    // premultiplied.
    const QByteArray premultiplied = premultipliedLowerThird(source, w, h, {}, progress);
    QByteArray kept(w * h * 4, char(0x5A));  // the caller still holds this one
    const QByteArray keptBefore = kept;
    // The frames cover no buffer, a temporary of the right size, one the caller still holds, one
    // of only 16 bytes, and the asynchronous call. The filler bytes are there so that pixels left
    // unwritten would show up as a difference between the frames.
    const QByteArray frames[] = {
        OverlayRenderer::lowerThirdFrame(source, w, h, {}, progress),
        OverlayRenderer::lowerThirdFrame(source, w, h, {}, progress, QByteArray(w * h * 4, char(0x5A))),
        OverlayRenderer::lowerThirdFrame(source, w, h, {}, progress, kept),
        OverlayRenderer::lowerThirdFrame(source, w, h, {}, progress, QByteArray(16, char(0x5A))),
        OverlayRenderer::lowerThirdFrameAsync(source, w, h, {}, progress, QByteArray(w * h * 4, char(1))).takeResult().rgba,
    };
    EXPECT_EQ(kept, keptBefore) << "a shared buffer is never written into";
    for (const QByteArray& frame : frames) {
      ASSERT_EQ(frame.size(), premultiplied.size()) << progress;
      EXPECT_EQ(frame, frames[0]) << progress;
    }
    if (progress == 1.0) {
      // At full progress nothing is faded, so converting the premultiplied frame must give exactly
      // the same bytes.
      QByteArray straight = premultiplied;
      premultipliedToStraight(straight);
      EXPECT_EQ(frames[0], straight);
      continue;
    }
    // Faded: the same alpha, and the colour within rounding once multiplied back.
    int worst = 0;
    for (qsizetype i = 0; i < premultiplied.size(); i += 4) {
      // Plain char may be signed, and a byte of 255 would then read as -1; the cast keeps values
      // between 0 and 255.
      const auto at = [](const QByteArray& b, qsizetype j) { return int(static_cast<unsigned char>(b[j])); };
      ASSERT_EQ(at(frames[0], i + 3), at(premultiplied, i + 3)) << progress << " pixel " << i / 4;
      // Each straight colour is multiplied by its alpha again with rounding: 255 at alpha 128
      // gives (32640 + 127) / 255 = 128. Dividing by a low alpha loses precision, so the
      // comparison is made in premultiplied form, where a difference of 1 is allowed.
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs((at(frames[0], i + c) * at(frames[0], i + 3) + 127) / 255 - at(premultiplied, i + c)));
    }
    EXPECT_LE(worst, 1) << progress;
  }
}

}  // namespace
