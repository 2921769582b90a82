#pragma once
// The text primitive of the drawn graphics: "Space Grotesk" at a line height of 1.15 times the
// font size, left to right, wrapping at a width limit, at most `maxLines` lines, and "…" at the
// end of the last shown line when the text was cut. Laid out once; reports the width of its
// widest line (never more than the limit) and the height of all shown lines; paints itself with
// its top-left corner at a given point. Font sizes are pixels.

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <limits>

namespace overlay {

inline constexpr double kLineHeightFactor = 1.15;
inline constexpr const char* kGraphicsFamily = "Space Grotesk";
inline constexpr const char* kIconFamily = "Material Icons";
inline const QString kEllipsis = QStringLiteral("\u2026");

enum class TextAlign { left, center };

struct TextStyle {
  double size = 16.0;  // pixels
  int weight = 700;    // 100 ... 900
  quint32 color = 0xFFFFFFFFu;
  TextAlign align = TextAlign::left;
  int maxLines = 1;
  double maxWidth = std::numeric_limits<double>::infinity();
  const char* family = kGraphicsFamily;
};

class GraphicsText {
 public:
  GraphicsText(const QString& text, const TextStyle& style);

  double width() const { return width_; }
  double height() const { return double(lines_.size()) * lineHeight_; }
  const QStringList& lines() const { return lines_; }
  bool cut() const { return cut_; }
  const TextStyle& style() const { return style_; }

  void paint(QPainter& painter, QPointF topLeft) const;

  // The font at a size in pixels (canvases are 96 dpi: 1 pt = 4/3 px).
  static QFont font(double sizePx, int weight, const char* family = kGraphicsFamily);
  // `text` shortened so that it plus "…" fits `maxWidth` (whole graphemes); always ends in "…".
  static QString withEllipsis(const QString& text, const QFont& font, double maxWidth);

 private:
  TextStyle style_;
  QFont font_;
  QStringList lines_;
  QList<double> lineWidths_;
  double width_ = 0.0;
  double lineHeight_ = 0.0;
  bool cut_ = false;
};

}  // namespace overlay
