#pragma once
// Lower-third geometry and the design swatches. The strip is W x h; its bar fills the lower
// 64 % (bH = 0.64 h, top = 0.36 h) and pad = 0.32 bH. These are the numbers the painter uses,
// exposed so that the layout can be checked without drawing glyphs.

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

namespace overlay {

struct LowerThirdGeometry {
  double bH = 0.0;
  double top = 0.0;
  double pad = 0.0;
};
LowerThirdGeometry lowerThirdGeometry(double h);

double easedProgress(double progress);  // e = 1 - (1 - p)^3 with p clamped to 0 ... 1
double clampTitleScale(double scale);   // 0.4 ... 1.5
double clampSubScale(double scale);     // 0.35 ... 1.6

// Left edge of the title block of a design (already normalised) for a strip W x h.
double lowerThirdTextX(const QString& design, double W, double h, bool hasMark);

// Font sizes and the subtitle's line limit of the title block.
struct WordsSizes {
  double titleSize = 0.0;
  double subSize = 0.0;
  int subMaxLines = 2;
};
WordsSizes wordsSizes(double bH, double scale, double titleScale, double subScale);

// The Material Icons code point of an icon id; 0 for "none" and unknown ids.
char32_t iconCodepoint(const QString& iconId);

// A logo of logoW x logoH drawn in a square mark of side `size`: aspect kept, fitted.
QSizeF markLogoSize(double logoW, double logoH, double size);

// The small preview of a design in the design gallery, drawn into w x h with accent `colour`.
void paintDesignSwatch(QPainter& painter, QSizeF size, const QString& design, quint32 colour);

// Draws the strap of the lowerThird `source` at `progress` (1 shown, 0 gone, clamped) whole on
// `canvas` and returns the opacity it is composited at: the strap fades as one layer, so
// overlapping shapes fade together instead of showing through each other.
double paintLowerThird(QImage& canvas, const QVariantMap& source, const QString& logoPath, double progress);

}  // namespace overlay
