#include "services/graphics/overlay_renderer/graphics_text.h"

#include "services/graphics/overlay_renderer/frame_raster.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace overlay {

namespace {

// Metrics come from a 96 dpi device so that they match what newCanvas() images paint.
const QPaintDevice* metricsDevice() {
  thread_local const QImage device = newCanvas(1, 1);
  return &device;
}

QString trimmedRight(const QString& s) {
  qsizetype end = s.size();
  while (end > 0 && (s.at(end - 1).isSpace() || s.at(end - 1) == QChar::LineSeparator)) --end;
  return s.left(end);
}

double advance(const QFontMetricsF& metrics, const QString& s) { return metrics.horizontalAdvance(s); }

}  // namespace

QFont GraphicsText::font(double sizePx, int weight, const char* family) {
  QFont f(QString::fromLatin1(family));
  f.setFamilies({QString::fromLatin1(family)});
  f.setPointSizeF(std::max(0.01, sizePx) * 72.0 / 96.0);
  f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

QString GraphicsText::withEllipsis(const QString& text, const QFont& f, double maxWidth) {
  const QString base = trimmedRight(text);
  if (!std::isfinite(maxWidth)) return base + kEllipsis;
  const QFontMetricsF metrics(f, metricsDevice());
  if (advance(metrics, base + kEllipsis) <= maxWidth) return base + kEllipsis;
  // Grapheme boundaries of `base`, then the longest prefix that fits with the ellipsis.
  QList<qsizetype> cuts;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, base);
  for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) cuts.append(p);
  qsizetype lo = 0, hi = cuts.size() - 1, best = -1;
  while (lo <= hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (advance(metrics, trimmedRight(base.left(cuts[mid])) + kEllipsis) <= maxWidth) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best < 0 ? kEllipsis : trimmedRight(base.left(cuts[best])) + kEllipsis;
}

GraphicsText::GraphicsText(const QString& text, const TextStyle& style)
    : style_(style), font_(font(style.size, style.weight, style.family)) {
  style_.maxLines = std::max(1, style_.maxLines);
  if (!(style_.maxWidth >= 0.0)) style_.maxWidth = 0.0;  // NaN and negatives: nothing fits
  lineHeight_ = kLineHeightFactor * std::max(0.0, style_.size);
  const bool bounded = std::isfinite(style_.maxWidth);

  QString prepared = text;
  prepared.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);

  QTextLayout layout(prepared, font_, metricsDevice());
  QTextOption option;
  option.setWrapMode(bounded ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  struct Range {
    int start;
    int length;
  };
  QList<Range> ranges;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(bounded ? style_.maxWidth : 1.0e9);
    ranges.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  if (ranges.isEmpty()) ranges.append({0, 0});

  const QFontMetricsF metrics(font_, metricsDevice());
  const qsizetype shown = std::min<qsizetype>(ranges.size(), style_.maxLines);
  for (qsizetype i = 0; i < shown; ++i) {
    const bool last = i == shown - 1;
    if (last && ranges.size() > shown) {
      // Lines beyond the limit: the last shown line is cut with "…". After a line break the
      // line itself keeps its words; after a wrap it takes on the rest of the text.
      const QString piece = prepared.mid(ranges[i].start, ranges[i].length);
      QString rest = prepared.mid(ranges[i].start);
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      const bool hardBreak = piece.endsWith(QChar::LineSeparator);
      lines_.append(withEllipsis(hardBreak ? piece : rest, font_, style_.maxWidth));
      cut_ = true;
    } else {
      lines_.append(trimmedRight(prepared.mid(ranges[i].start, ranges[i].length)));
    }
  }
  for (const QString& line : std::as_const(lines_)) {
    double w = advance(metrics, line);
    if (bounded && w > style_.maxWidth) w = style_.maxWidth;
    lineWidths_.append(w);
    width_ = std::max(width_, w);
  }
}

void GraphicsText::paint(QPainter& painter, QPointF topLeft) const {
  // Glyphs are filled as outlines: exact at fractional positions and the same on every call
  // and thread (the raster engine's glyph cache renders a glyph's first use differently).
  const QFontMetricsF metrics(font_, metricsDevice());
  const double ascent = metrics.ascent();
  const double descent = metrics.descent();
  const double natural = ascent + descent;
  const double scaledAscent = natural > 0 ? ascent * lineHeight_ / natural : 0.0;
  const bool bounded = std::isfinite(style_.maxWidth);
  QPainterPath outlines;
  outlines.setFillRule(Qt::WindingFill);  // glyph contours may overlap
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const double x = topLeft.x() +
                     (style_.align == TextAlign::center ? (width_ - lineWidths_[i]) / 2.0 : 0.0);
    const double baseline = topLeft.y() + double(i) * lineHeight_ + scaledAscent;
    QPainterPath line;
    line.setFillRule(Qt::WindingFill);
    line.addText(QPointF(x, baseline), font_, lines_[i]);
    if (bounded && advance(metrics, lines_[i]) > style_.maxWidth + 0.5) {
      // A single glyph wider than the limit: clip it rather than paint past the box.
      QPainterPath box;
      box.addRect(QRectF(x, topLeft.y() + double(i) * lineHeight_, style_.maxWidth, lineHeight_));
      line = line.intersected(box);
    }
    outlines.addPath(line);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(outlines, argb(style_.color));
  painter.restore();
}

}  // namespace overlay
