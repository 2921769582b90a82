/*
 * Paints the lower-third title bar in one of six designs, as a single step of its entry animation.
 * lowerThirdFrame() obtains a canvas, and paintLowerThird() gathers the source's settings and logo
 * into one record and lets a painter class draw the design, shifted left by the part of the slide
 * still to go. The opacity it returns is then applied to the finished canvas. Positions hang
 * mostly on the bar height from lowerThirdGeometry(), and lowerThirdTextX() repeats parts of the
 * designs' shapes, so the two must change together. A separate function paints simplified previews
 * of the designs.
 */
#include "services/graphics/overlay_renderer/lower_third.h"

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/image_decode.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/graphics/overlay_renderer/source_config.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace overlay {

// The bar takes the lower 64 % of the canvas height: for h = 200 it is 128 high, starts at 72 and
// has a padding of 40.96.
LowerThirdGeometry lowerThirdGeometry(double h) {
  const double bH = 0.64 * h;
  return {bH, h - bH, 0.32 * bH};
}

// Cubic ease-out, fast at first and slow at the end: progress 0.5 is already 1 - 0.125 = 0.875 of
// the way. NaN and infinities count as finished.
double easedProgress(double progress) {
  const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 1.0;
  return 1.0 - std::pow(1.0 - p, 3.0);
}

double clampTitleScale(double scale) { return std::clamp(scale, 0.4, 1.5); }
double clampSubScale(double scale) { return std::clamp(scale, 0.35, 1.6); }

// Left edge of the words, which has to clear the shapes the painter draws for the same design.
// Only "clean" and "event" move the words when there is no mark; the others keep room for their
// panel or badge box, which is drawn either way.
double lowerThirdTextX(const QString& design, double W, double h, bool hasMark) {
  const LowerThirdGeometry g = lowerThirdGeometry(h);
  if (design == QLatin1String("clean")) return hasMark ? 0.66 * g.bH + 0.8 * g.pad + g.pad : g.pad;
  if (design == QLatin1String("elegant")) return 0.78 * (0.19 * W) + 0.6 * g.pad;
  // The terms are the panel's base, its slant and the room for two stripes. This comes to 1.592 bH
  // past the base, just clear of the second stripe, whose top right corner lies 1.488 bH past it.
  if (design == QLatin1String("gold")) return 1.55 * g.bH + 0.34 * g.bH + 2.6 * 0.42 * g.bH + 0.5 * g.pad;
  if (design == QLatin1String("guest")) return 0.7 * g.pad + 0.78 * g.bH + 0.8 * g.pad;
  if (design == QLatin1String("event")) return 0.8 * g.pad + (hasMark ? 0.6 * g.bH + 0.7 * g.pad : 0.0);
  return 1.8 * g.bH + 0.42 * g.bH + 0.55 * g.pad;  // modern
}

WordsSizes wordsSizes(double bH, double scale, double titleScale, double subScale) {
  const double ts = clampTitleScale(titleScale);
  const double ss = clampSubScale(subScale);
  return {0.36 * bH * scale * ts, 0.21 * bH * scale * ss, ss < 0.85 ? 3 : 2};
}

char32_t iconCodepoint(const QString& iconId) {
  static const struct {
    const char* id;
    char32_t codepoint;
  } kIcons[] = {
      {"person", 0xe7fd},     // person
      {"mic", 0xe029},        // mic
      {"star", 0xe838},       // star
      {"globe", 0xe80b},      // public
      {"play", 0xe037},       // play_arrow
      {"church", 0xeaae},     // church
      {"book", 0xea19},       // menu_book
      {"music", 0xe405},      // music_note
  };
  for (const auto& icon : kIcons) {
    if (iconId == QLatin1String(icon.id)) return icon.codepoint;
  }
  // Zero stands for no icon; "none" and unknown ids both end here.
  return 0;
}

// The longer side becomes `size` and the other follows the aspect ratio: 400 x 100 at size 80
// gives 80 x 20. Empty logos return early, before the division.
QSizeF markLogoSize(double logoW, double logoH, double size) {
  if (logoW <= 0 || logoH <= 0) return {};
  const double a = logoW / logoH;
  return a >= 1.0 ? QSizeF(size, size / a) : QSizeF(size * a, size);
}

namespace {

constexpr quint32 kDarkGlyph = 0xFF1F1405u;

// Replaces the colour's own alpha rather than multiplying it: white at 0.92 becomes 0xEBFFFFFF, as
// 0.92 * 255 rounds to 235.
quint32 alphaArgb(quint32 colour, double alpha) {
  return (quint32(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)) << 24) | (colour & 0x00FFFFFFu);
}

QPolygonF polygon(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

// Everything a design needs to draw, already normalized and clamped by paintLowerThird(). Icon and
// logo may both be set; mark() then draws the logo.
struct LowerThirdContent {
  QString design;
  QString title;
  QString subtitle;
  quint32 accent = 0xFFFFBF00u;
  double titleScale = 1.0;
  double subScale = 1.0;
  char32_t icon = 0;
  std::optional<QImage> logo;
  bool hasIcon() const { return icon != 0; }
  bool hasMark() const { return hasIcon() || logo.has_value(); }
};

// Draws one lower third in canvas coordinates, back to front: bar, panel, accent lines, mark,
// words. It keeps references to the painter and the content, so both must outlive it. The eased
// progress only sets the length of the growing accent line; the slide itself is a translation made
// by the caller.
class LowerThirdPainter {
 public:
  LowerThirdPainter(QPainter& painter, const LowerThirdContent& c, double W, double h, double e)
      : p_(painter), c_(c), W_(W), h_(h), e_(e), g_(lowerThirdGeometry(h)) {}

  void draw() {
    if (c_.design == QLatin1String("clean")) return clean();
    if (c_.design == QLatin1String("elegant")) return elegant();
    if (c_.design == QLatin1String("gold")) return gold();
    if (c_.design == QLatin1String("guest")) return guest();
    if (c_.design == QLatin1String("event")) return event();
    // Also the fallback for any other name, matching the last return of lowerThirdTextX().
    modern();
  }

 private:
  QRectF bar() const { return QRectF(0, g_.top, W_, g_.bH); }
  void fill(const QRectF& r, const QBrush& brush) { p_.fillRect(r, brush); }
  // Leaves the pen off and its brush set on the shared painter, so a later shape must set its own.
  void fillPolygon(const QPolygonF& poly, const QBrush& brush) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(brush);
    p_.drawPolygon(poly);
  }
  QLinearGradient gradient(QPointF from, QPointF to,
                           std::initializer_list<std::pair<double, quint32>> stops) const {
    QLinearGradient gradient(from, to);
    for (const auto& [at, colour] : stops) gradient.setColorAt(at, argb(colour));
    return gradient;
  }

  // Lays out the title on one line and the optional subtitle below it, then centres the pair
  // vertically in the bar. Both are measured before painting because the start depends on their
  // joint height.
  void words(double x, double maxWidth, double scale, quint32 subColor, bool upper) {
    const WordsSizes sizes = wordsSizes(g_.bH, scale, c_.titleScale, c_.subScale);
    const GraphicsText title(upper ? c_.title.toUpper() : c_.title,
                             {sizes.titleSize, 700, 0xFFFFFFFFu, TextAlign::left, 1, maxWidth});
    std::optional<GraphicsText> sub;
    if (!c_.subtitle.isEmpty()) {
      sub.emplace(c_.subtitle,
                  TextStyle{sizes.subSize, 600, subColor, TextAlign::left, sizes.subMaxLines, maxWidth});
    }
    const double gap = 0.04 * g_.bH;
    const double block = title.height() + (sub ? sub->height() + gap : 0.0);
    // With unit scales and a one-line subtitle the block is 0.414 + 0.2415 + 0.04 = 0.6955 bH, so
    // it starts about 0.152 bH below the bar's top.
    const double y = g_.top + (g_.bH - block) / 2.0;
    title.paint(p_, QPointF(x, y));
    if (sub) sub->paint(p_, QPointF(x, y + title.height() + gap));
  }

  // Draws the logo or else the icon inside a square of side `size`. badgeColor has two roles: with
  // a round badge it fills the disc and the glyph is dark, without one it colours the glyph
  // itself. A logo uses neither setting.
  void mark(double x, double y, double size, quint32 badgeColor = 0xFFFFFFFFu, bool roundBadge = false) {
    if (c_.logo) {
      const QSizeF drawn = markLogoSize(c_.logo->width(), c_.logo->height(), size);
      // The shorter side is centred, so wide and tall logos share the same middle point.
      const QRectF target(x + (size - drawn.width()) / 2.0, y + (size - drawn.height()) / 2.0,
                          drawn.width(), drawn.height());
      p_.drawImage(target, *c_.logo);
      return;
    }
    if (!c_.hasIcon()) return;
    if (roundBadge) {
      p_.setPen(Qt::NoPen);
      p_.setBrush(argb(badgeColor));
      p_.drawEllipse(QPointF(x + size / 2.0, y + size / 2.0), size / 2.0, size / 2.0);
    }
    TextStyle style;
    style.size = 0.62 * size;
    style.weight = 400;
    style.color = roundBadge ? kDarkGlyph : badgeColor;
    style.family = kIconFamily;
    const GraphicsText glyph(QString::fromUcs4(&c_.icon, 1), style);
    glyph.paint(p_, QPointF(x + (size - glyph.width()) / 2.0, y + (size - glyph.height()) / 2.0));
  }

  // A parallelogram 0.42 bH wide whose top lies 0.34 bH to the right of its foot, the same slant
  // as the gold panel's edge.
  QPolygonF stripe(double x0) const {
    return polygon({{x0 + 0.34 * g_.bH, g_.top}, {x0 + 0.76 * g_.bH, g_.top}, {x0 + 0.42 * g_.bH, h_}, {x0, h_}});
  }

  void clean() {
    fill(bar(), argb(0xF0101418u));
    // This line grows while the whole drawing slides in, so the two movements add up: its right
    // end lies at (2e - 1) W after the shift. At e = 0.75 it reaches the middle of the canvas
    // while the bar reaches 0.75 W.
    fill(QRectF(QPointF(0, h_ - 4), QPointF(e_ * W_, h_)), argb(c_.accent));
    // The vertical offset is half of what the mark leaves free, (1 - 0.66) / 2 = 0.17, which
    // centres it in the bar. The other designs that place a mark directly in the bar keep the same
    // relation, so change size and offset together.
    if (c_.hasMark()) mark(g_.pad, g_.top + 0.17 * g_.bH, 0.66 * g_.bH, c_.accent, true);
    const double x = lowerThirdTextX(c_.design, W_, h_, c_.hasMark());
    words(x, W_ - x - g_.pad, 1.0, c_.accent, false);
  }

  void elegant() {
    fill(bar(), gradient({0, 0}, {W_, 0}, {{0.0, 0xF2070B14u}, {0.6, 0xC2070B14u}, {1.0, 0x99070B14u}}));
    const double v = 0.19 * W_;
    // The panel narrows from v at the top to 0.62 v at the bottom.
    fillPolygon(polygon({{0, g_.top}, {v, g_.top}, {0.62 * v, h_}, {0, h_}}),
                gradient({0, g_.top}, {v, h_}, {{0.0, c_.accent}, {1.0, darken(c_.accent, 0.72)}}));
    fill(QRectF(QPointF(0, g_.top), QPointF(W_, g_.top + 3)), withAlpha(c_.accent, 0.9));
    if (c_.hasMark()) mark(0.16 * v, g_.top + 0.22 * g_.bH, 0.56 * g_.bH, 0xFFFFFFFFu);
    const double x = lowerThirdTextX(c_.design, W_, h_, c_.hasMark());
    words(x, W_ - x - g_.pad, 1.0, c_.accent, false);
  }

  void gold() {
    fill(bar(), gradient({0, g_.top}, {0, h_}, {{0.0, 0xF50E1A3Cu}, {1.0, 0xF5081028u}}));
    const double D = 1.55 * g_.bH;
    fillPolygon(polygon({{0, g_.top}, {D + 0.34 * g_.bH, g_.top}, {D, h_}, {0, h_}}),
                argb(darken(c_.accent, 0.86)));
    // Since panel and stripes share one slant, the gap beside the panel is an even 0.119 bH. The
    // second stripe starts 0.609 bH further on, which leaves 0.189 bH between the two.
    const double x0 = D + 0.119 * g_.bH;
    fillPolygon(stripe(x0), argb(c_.accent));
    fillPolygon(stripe(x0 + 0.609 * g_.bH), withAlpha(c_.accent, 0.55));
    fill(QRectF(QPointF(0, h_ - 5), QPointF(e_ * W_, h_)), argb(c_.accent));
    if (c_.hasMark()) mark((D - 0.62 * g_.bH) / 2.0, g_.top + 0.19 * g_.bH, 0.62 * g_.bH, kDarkGlyph);
    const double x = lowerThirdTextX(c_.design, W_, h_, c_.hasMark());
    words(x, W_ - x - g_.pad, 1.0, c_.accent, true);
  }

  void guest() {
    fill(bar(), gradient({0, 0}, {W_, 0}, {{0.0, 0xF2063C44u}, {0.45, 0xF20A1F2Au}, {1.0, 0xE6070B14u}}));
    fill(QRectF(QPointF(0, g_.top), QPointF(W_, g_.top + 4)), argb(c_.accent));
    const double B = 0.78 * g_.bH;
    const double bx = 0.7 * g_.pad;
    const double by = g_.top + (g_.bH - B) / 2.0;
    p_.setBrush(withAlpha(0xFFFFFFFFu, 0.08));
    p_.setPen(Qt::NoPen);
    // The box is drawn even without a mark, which is why the text position for this design ignores
    // hasMark.
    p_.drawRoundedRect(QRectF(bx, by, B, B), 6, 6);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(argb(c_.accent), 3));
    p_.drawRoundedRect(QRectF(bx, by, B, B), 6, 6);
    p_.setPen(Qt::NoPen);
    // A margin of 0.12 B on both sides of a mark of 0.76 B fills the box exactly.
    if (c_.hasMark()) mark(bx + 0.12 * B, by + 0.12 * B, 0.76 * B, 0xFFFFFFFFu);
    const double x = lowerThirdTextX(c_.design, W_, h_, c_.hasMark());
    // This design stacks label, title and subtitle from a fixed start instead of calling words(),
    // so titleScale and subScale play no part. With a one-line subtitle the stack ends at 0.1 +
    // 0.1725 + 0.391 + 0.23 = 0.8935 bH.
    const double y = g_.top + 0.1 * g_.bH;
    const double maxWidth = W_ - x - g_.pad;
    const GraphicsText label(QStringLiteral("GUEST"), {0.15 * g_.bH, 800, c_.accent});
    label.paint(p_, QPointF(x, y));
    const GraphicsText title(c_.title, {0.34 * g_.bH, 700, 0xFFFFFFFFu, TextAlign::left, 1, maxWidth});
    title.paint(p_, QPointF(x, y + label.height()));
    if (!c_.subtitle.isEmpty()) {
      const GraphicsText sub(c_.subtitle, {0.2 * g_.bH, 600, alphaArgb(0xFFFFFFFFu, 0.9), TextAlign::left, 2, maxWidth});
      sub.paint(p_, QPointF(x, y + label.height() + title.height()));
    }
  }

  void event() {
    const quint32 P = darken(c_.accent, 0.38);
    fill(bar(), gradient({0, g_.top}, {W_, h_}, {{0.0, P}, {0.5, 0xFF3B1A6Bu}, {1.0, 0xFF14102Au}}));
    const double E = 0.42 * W_;
    fillPolygon(polygon({{0, g_.top}, {E, g_.top}, {E - 0.5 * g_.bH, h_}, {0, h_}}),
                gradient({0, g_.top}, {E, h_}, {{0.0, c_.accent}, {1.0, darken(c_.accent, 0.8)}}));
    fill(QRectF(QPointF(0, h_ - 5), QPointF(e_ * W_, h_)), argb(c_.accent));
    if (c_.hasMark()) mark(0.8 * g_.pad, g_.top + 0.2 * g_.bH, 0.6 * g_.bH, kDarkGlyph);
    const double x = lowerThirdTextX(c_.design, W_, h_, c_.hasMark());
    words(x, W_ - x - g_.pad, 1.08, alphaArgb(0xFFFFFFFFu, 0.92), true);
  }

  void modern() {
    fill(bar(), gradient({0, g_.top}, {0, h_}, {{0.0, 0xF50C1E4Au}, {1.0, 0xF507112Eu}}));
    const double B8 = 1.8 * g_.bH;
    const double E = B8 + 0.42 * g_.bH;
    fillPolygon(polygon({{0, g_.top}, {E, g_.top}, {B8, h_}, {0, h_}}),
                gradient({0, g_.top}, {B8, h_}, {{0.0, c_.accent}, {1.0, darken(c_.accent, 0.78)}}));
    // A dark band 10 pixels wide along the inside of the slanted edge; it has to come after the
    // panel to lie on top of it.
    fillPolygon(polygon({{E, g_.top}, {B8, h_}, {B8 - 10, h_}, {E - 10, g_.top}}), withAlpha(0xFF000000u, 0.22));
    fill(QRectF(QPointF(0, g_.top), QPointF(W_, g_.top + 3)), withAlpha(c_.accent, 0.95));
    // Grows from the panel's top right corner E instead of the left edge, and reaches the full
    // width at e = 1.
    fill(QRectF(QPointF(E, h_ - 4), QPointF(E + (W_ - E) * e_, h_)), argb(c_.accent));
    // The mark sits slightly right of the middle of the panel's foot, as the panel is 0.42 bH
    // wider at the top.
    if (c_.hasMark()) mark((B8 - 0.66 * g_.bH) / 2.0 + 0.063 * g_.bH, g_.top + 0.17 * g_.bH, 0.66 * g_.bH, kDarkGlyph);
    // The name is given literally because draw() also comes here for names it does not know.
    const double x = lowerThirdTextX(QStringLiteral("modern"), W_, h_, c_.hasMark());
    words(x, W_ - x - g_.pad, 1.0, c_.accent, true);
  }

  QPainter& p_;
  const LowerThirdContent& c_;
  double W_;
  double h_;
  double e_;
  LowerThirdGeometry g_;
};

}  // namespace

// A simplified still preview with its own shapes, independent of LowerThirdPainter, so a changed
// design has to be adapted here as well. The painter's state is saved and restored around it.
void paintDesignSwatch(QPainter& painter, QSizeF size, const QString& design, quint32 colour) {
  const double w = size.width();
  const double h = size.height();
  const QString id = OverlayRenderer::normalizeDesign(design);
  const QColor c = argb(colour);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const auto poly = [&](std::initializer_list<QPointF> points, const QBrush& brush) {
    painter.setBrush(brush);
    painter.drawPolygon(polygon(points));
  };
  const auto horizontal = [&](quint32 from, quint32 to) {
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, argb(from));
    g.setColorAt(1, argb(to));
    return g;
  };
  if (id == QLatin1String("clean")) {
    painter.fillRect(QRectF(0, 0, w, h), argb(0xFF101418u));
    painter.setBrush(c);
    painter.drawEllipse(QPointF(0.55 * h, h / 2), 0.32 * h, 0.32 * h);
    painter.fillRect(QRectF(QPointF(0, h - 2), QPointF(w, h)), c);
  } else if (id == QLatin1String("elegant")) {
    // Both ends share the same RGB and differ only in alpha, so the bar fades out without a shift
    // in colour.
    painter.fillRect(QRectF(0, 0, w, h), horizontal(0xFF070B14u, 0x00070B14u));
    poly({{0, 0}, {0.3 * w, 0}, {0.19 * w, h}, {0, h}}, c);
  } else if (id == QLatin1String("gold")) {
    painter.fillRect(QRectF(0, 0, w, h), argb(0xFF0C1E4Au));
    poly({{0, 0}, {0.3 * w, 0}, {0.22 * w, h}, {0, h}}, withAlpha(colour, 0.85));
    poly({{0.34 * w, 0}, {0.42 * w, 0}, {0.34 * w, h}, {0.26 * w, h}}, c);
    painter.fillRect(QRectF(QPointF(0, h - 2), QPointF(w, h)), c);
  } else if (id == QLatin1String("guest")) {
    painter.fillRect(QRectF(0, 0, w, h), horizontal(0xFF063C44u, 0xFF070B14u));
    painter.fillRect(QRectF(0, 0, w, 2), c);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(c, 1.5));
    painter.drawRect(QRectF(QPointF(3, 3), QPointF(h - 3, h - 3)));
  } else if (id == QLatin1String("event")) {
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, argb(0xFF3B1A6Bu));
    g.setColorAt(1, argb(0xFF14102Au));
    painter.fillRect(QRectF(0, 0, w, h), g);
    poly({{0, 0}, {0.45 * w, 0}, {0.35 * w, h}, {0, h}}, c);
  } else {
    painter.fillRect(QRectF(0, 0, w, h), argb(0xFF0C1E4Au));
    poly({{0, 0}, {0.4 * w, 0}, {0.3 * w, h}, {0, h}}, c);
    painter.fillRect(QRectF(0, 0, w, 1.5), c);
  }
  painter.restore();
}

}  // namespace overlay

// Maps alternative style names to the six design ids and everything else, including an empty text,
// to "modern". Matching is case-sensitive. A new design must be listed here too, or it turns into
// "modern" before any painting code sees it.
QString OverlayRenderer::normalizeDesign(const QString& style) {
  static const QString kModern = QStringLiteral("modern");
  if (style == QLatin1String("bar") || style == QLatin1String("broadcast")) return kModern;
  if (style == QLatin1String("pill") || style == QLatin1String("minimal")) return QStringLiteral("clean");
  if (style == QLatin1String("glass")) return QStringLiteral("elegant");
  for (const char* id : {"modern", "clean", "elegant", "gold", "guest", "event"}) {
    if (style == QLatin1String(id)) return style;
  }
  return kModern;
}

namespace overlay {

double paintLowerThird(QImage& canvas, const QVariantMap& source, const QString& logoPath, double progress) {
  const SourceConfig config(source);
  LowerThirdContent content;
  content.title = config.text(QStringLiteral("title"), QString());
  content.subtitle = config.text(QStringLiteral("subtitle"), QString());
  content.accent = config.colour(QStringLiteral("argb"), 0xFFFFBF00u);
  content.design = OverlayRenderer::normalizeDesign(config.text(QStringLiteral("style"), QStringLiteral("modern")));
  content.titleScale = clampTitleScale(config.real(QStringLiteral("titleScale"), 1.0));
  content.subScale = clampSubScale(config.real(QStringLiteral("subScale"), 1.0));
  content.icon = iconCodepoint(config.text(QStringLiteral("icon"), QStringLiteral("none")));

  const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 1.0;
  // Returns before the canvas is touched, so its pixels are then not this lower third; callers
  // must go by the returned opacity of 0.
  if (p <= 0.0) return 0.0;  // nothing shows
  if (!logoPath.isEmpty()) content.logo = loadLogo(logoPath);
  const double e = easedProgress(p);
  paintOn(canvas, [&](QPainter& painter, double fw, double fh) {
    // Slides in from the left: at progress 0.5 the eased value is 0.875, so the drawing is still
    // 0.125 of the width to the left.
    painter.translate(-(1.0 - e) * fw, 0.0);
    LowerThirdPainter(painter, content, fw, fh, e).draw();
  });
  // The opacity follows the plain progress, not the eased one, so the fade runs evenly while the
  // slide slows down.
  return p;
}

}  // namespace overlay

QByteArray OverlayRenderer::lowerThirdFrame(const QVariantMap& source, int W, int h, const QString& logoPath,
                                            double progress, QByteArray reuse) {
  if (W <= 0 || h <= 0) return {};
  QImage& canvas = overlay::threadCanvas(W, h);
  const double opacity = overlay::paintLowerThird(canvas, source, logoPath, progress);
  // Fading is applied once to the finished picture, so overlapping shapes do not show through each
  // other as they would if each were drawn half transparent.
  overlay::fadedStraightFrame(canvas, opacity, reuse);
  return reuse;
}
