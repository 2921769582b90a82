/*
 * Turns a source's items into one long strip picture that repeats the same pass of texts and dots,
 * and draws the slanted plate that carries a title. The texts are measured first, the layout is
 * computed from the widths alone, and the painter then advances by the same widths and gaps. That
 * agreement lets a scroll position be turned back into the title of the item drawn there.
 */
#include "services/graphics/overlay_renderer/ticker_layout.h"

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/source_config.h"

#include <QPolygonF>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace overlay {

namespace {
constexpr quint32 kAmber = 0xFFFFBF00u;
constexpr quint32 kPlateText = 0xFF1F1405u;
constexpr quint32 kTickerBackground = 0xFF120D07u;

TextStyle itemStyle(int h) { return {0.5 * h, 600, 0xFFFFFFFFu}; }
// Used both to measure titles for the plate's width and to draw them, so the two cannot drift
// apart.
TextStyle headingStyle(int h) { return {0.4 * h, 800, kPlateText}; }
}  // namespace

// Each item takes its width plus a gap on either side of its dot. With h = 100 the gap is 45, so
// widths 200 and 300 give spans 0 to 290 and 290 to 680, and passW 680. For W = 1920 that makes
// ceil(3840 / 680) = 6 passes and a strip 4080 wide.
TickerPassLayout tickerPassLayout(const QVector<double>& itemWidths, const QStringList& titles, int W,
                                  int h) {
  TickerPassLayout layout;
  layout.gap = 0.45 * h;
  double x = 0.0;
  for (qsizetype i = 0; i < itemWidths.size(); ++i) {
    TickerSpan span;
    span.start = x;
    span.end = x + itemWidths[i] + 2.0 * layout.gap;
    span.title = i < titles.size() ? titles[i] : QString();
    x = span.end;
    layout.spans.append(span);
  }
  // Without items x stays 0; the floor of 1 keeps the divisions below valid.
  layout.passW = x < 1.0 ? 1.0 : x;
  const double wide = std::max(0, W);
  int reps = int(std::clamp(std::ceil(2.0 * wide / layout.passW), 1.0, double(kTickerMaxPasses)));
  // On very wide outputs 40 short passes may not reach across; add whole passes (within the
  // strip limit) rather than widening the strip with a blank piece that jumps at the wrap.
  if (reps * layout.passW < wide) {
    // For passW 20 and W 1920, 40 passes reach only 800 px; covering is 96 and fitting 800, so
    // reps becomes 96. The outer max keeps the earlier count when fitting is smaller.
    const double covering = std::ceil(wide / layout.passW);
    const double fitting = std::floor(kTickerMaxStripW / layout.passW);
    reps = int(std::max(double(reps), std::min(covering, fitting)));
  }
  layout.reps = reps;
  const double stripW = std::max(std::ceil(reps * layout.passW), wide);
  layout.stripW = int(std::min(stripW, double(kTickerMaxStripW)));
  return layout;
}

// The 1.1 h leaves room for the slanted edge and margins: a title 200.5 wide at h = 50 gives
// ceil(255.5) = 256.
int tickerHeadWidthFor(double widestTitle, int h) {
  return widestTitle > 0.0 ? int(std::ceil(widestTitle + 1.1 * h)) : 0;
}

}  // namespace overlay

QVector<TickerLine> OverlayRenderer::tickerLines(const QVariantMap& source) {
  QVector<TickerLine> lines;
  const QVariant items = source.value(QStringLiteral("items"));
  if (items.typeId() == QMetaType::QVariantList || items.typeId() == QMetaType::QStringList) {
    for (const QVariant& element : items.toList()) {
      // Only map entries count; plain strings in the list are skipped. Each non-blank line of an
      // entry becomes its own item under the shared title.
      if (element.typeId() != QMetaType::QVariantMap) continue;
      const QVariantMap entry = element.toMap();
      const QString title = entry.value(QStringLiteral("title")).toString().trimmed();
      const QStringList pieces = entry.value(QStringLiteral("text")).toString().split(QLatin1Char('\n'));
      for (const QString& piece : pieces) {
        const QString line = piece.trimmed();
        if (!line.isEmpty()) lines.append({line, title});
      }
    }
  }
  // The source's single text is a fallback for when the list yields nothing, and it stays one item
  // even if it contains newlines.
  if (!lines.isEmpty()) return lines;
  const QString text = SourceConfig(source).text(QStringLiteral("text"), QString()).trimmed();
  if (!text.isEmpty()) lines.append({text, QString()});
  return lines;
}

TickerStrip OverlayRenderer::ticker(const QVariantMap& source, int W, int h) {
  using namespace overlay;
  QVector<TickerLine> items = tickerLines(source);
  // A lone space keeps the strip drawable when there is nothing to say.
  if (items.isEmpty()) items.append({QStringLiteral(" "), QString()});
  const quint32 background = SourceConfig(source).colour(QStringLiteral("argb"), kTickerBackground);

  QVector<GraphicsText> texts;
  QVector<double> widths;
  QStringList titles;
  texts.reserve(items.size());
  for (const TickerLine& item : std::as_const(items)) {
    texts.append(GraphicsText(item.line, itemStyle(h)));
    widths.append(texts.back().width());
    titles.append(item.title);
  }
  const TickerPassLayout layout = tickerPassLayout(widths, titles, W, h);

  TickerStrip strip;
  strip.w = layout.stripW;
  strip.h = std::max(0, h);
  strip.passW = layout.passW;
  strip.spans = layout.spans;
  strip.rgba = raster(strip.w, strip.h, [&](QPainter& painter, double w, double fh) {
    painter.fillRect(QRectF(0, 0, w, fh), withAlpha(background, 0.92));
    painter.fillRect(QRectF(0, 0, w, 4), argb(kAmber));
    const QColor dot = withAlpha(kAmber, 0.85);
    const double radius = 0.07 * fh;
    double x = 0.0;
    // Passes are painted until the strip is full, so the last one may be cut at the right edge.
    // One item moves x by its width and two gaps, exactly its span's length in the layout.
    while (x < w) {
      for (const GraphicsText& text : std::as_const(texts)) {
        // The 2 px shift centres the text below the 4 px amber line: at fh = 100 the middle is 52.
        if (x < w) text.paint(painter, QPointF(x, (fh - text.height()) / 2.0 + 2.0));
        x += text.width() + layout.gap;
        if (x - radius < w) {
          painter.setPen(Qt::NoPen);
          painter.setBrush(dot);
          painter.drawEllipse(QPointF(x, fh / 2.0 + 2.0), radius, radius);
        }
        x += layout.gap;
      }
    }
  });
  return strip;
}

int OverlayRenderer::tickerHeadWidth(const QVariantMap& source, int h) {
  using namespace overlay;
  QSet<QString> seen;
  double widest = 0.0;
  for (const TickerLine& line : tickerLines(source)) {
    if (line.title.isEmpty() || seen.contains(line.title)) continue;
    seen.insert(line.title);
    // Measured in upper case because that is how tickerHeading draws the title.
    widest = std::max(widest, GraphicsText(line.title.toUpper(), headingStyle(h)).width());
  }
  return tickerHeadWidthFor(widest, h);
}

QString OverlayRenderer::tickerTitleAt(const QVector<TickerSpan>& spans, double passW, double x) {
  // Written as a negated comparison so that a NaN passW is refused too.
  if (spans.isEmpty() || !(passW > 0.0) || !std::isfinite(x)) return {};
  double m = std::fmod(x, passW);
  // fmod keeps the sign of x, so a position left of the start is moved into the pass: with passW
  // 680, -10 becomes 670 and 1000 becomes 320.
  if (m < 0.0) m += passW;
  for (const TickerSpan& span : spans) {
    if (span.start <= m && m < span.end) return span.title;
  }
  // Reached when rounding leaves m equal to passW, which lies outside the last exclusive end.
  return spans.back().title;
}

QByteArray OverlayRenderer::tickerHeading(const QString& title, int w, int h) {
  using namespace overlay;
  TextStyle style = headingStyle(h);
  // On a plate sized by tickerHeadWidth at the same h this leaves at least the title's width plus
  // 0.5 h, so the limit bites only on narrower plates.
  style.maxWidth = std::max(0.0, w - 0.6 * h);
  const GraphicsText text(title.toUpper(), style);
  return raster(w, h, [&](QPainter& painter, double fw, double fh) {
    const double s = 0.32 * fh;
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(kAmber));
    painter.drawPolygon(QPolygonF({{0, 0}, {fw, 0}, {fw - s, fh}, {0, fh}}));
    painter.setBrush(withAlpha(0xFF000000u, 0.25));
    painter.drawPolygon(QPolygonF({{fw, 0}, {fw - s, fh}, {fw - s - 6, fh}, {fw - 6, 0}}));
    // The plate is fw wide at the top and fw - s at the bottom, so the text is centred in the mean
    // width, fw - 0.5 s.
    text.paint(painter, QPointF((fw - 0.5 * s - text.width()) / 2.0, (fh - text.height()) / 2.0 + 1.0));
  });
}
