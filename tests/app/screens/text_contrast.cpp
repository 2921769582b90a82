#include "tests/app/screens/text_contrast.h"

#include "tests/app/screens/colour_counts.h"
#include "tests/app/screens/paint_record.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

double pixelSize(const QFont& font, const QWidget* widget) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * widget->logicalDpiY() / 72.0;
}

QRect pixels(const QRectF& r) {
    return QRect(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                 QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
}

// The colour met most often in `area` of `shot`, leaving out `inner` (when not empty) and the
// paint of the mark itself (`ink`): on a gradient no background colour outnumbers the text's own.
QRgb mostCommon(const QImage& shot, const QRect& area, QRgb ink, const QRect& inner = QRect()) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = row[x] | 0xFF000000u;
            if ((inner.isEmpty() || !inner.contains(x, y)) && paintDistance(c, ink | 0xFF000000u) > 8) ++counts[c];
        }
    }
    return ::mostCommon(counts);
}

bool counts(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() && !widget->size().isEmpty();
}

TextContrast measured(const QWidget* widget, const QString& text, const QRect& area, QRgb painted, QRgb background,
                      double needed) {
    TextContrast t;
    t.widget = widgetName(widget);
    t.text = text;
    t.rect = area;
    t.foreground = theme::over(painted, background);
    t.background = background;
    t.ratio = theme::contrastRatio(t.foreground, background);
    t.needed = needed;
    return t;
}

}  // namespace

QList<TextContrast> measureTextContrast(QWidget* page) {
    QList<TextContrast> out;
    const QImage shot = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const PaintRecord record = recordPaint(page);
    for (const PaintedText& text : record.texts) {
        const QWidget* widget = text.widget;
        if (!counts(widget) || qAlpha(text.colour) == 0) continue;
        // A field paints its selected text twice: in its text colour, then, over the selection's
        // fill, in the selection's colour. Only the second shows.
        if (auto* field = qobject_cast<const QLineEdit*>(widget);
            field && field->hasSelectedText() && field->selectedText().contains(text.text) &&
            text.colour != field->palette().color(QPalette::HighlightedText).rgba())
            continue;
        const QRectF visible = text.box & text.clip;
        if (visible.width() < 4 || visible.height() < 4) continue;
        // A text cut off at the edge of its page or scrolled area does not show: the line's
        // middle band must be in view.
        const double line = std::min(text.box.height(), double(QFontMetrics(text.font).height()));
        const double middle = text.box.center().y();
        if (visible.top() > middle - line / 4 || visible.bottom() < middle + line / 4) continue;
        const QRect area = pixels(visible) & shot.rect();
        if (area.width() < 3 || area.height() < 3) continue;
        const bool icon = text.font.family() == QLatin1String(theme::kIconFamily);
        // An icon's glyph may fill most of its box: its background is read around it.
        const QRgb background =
            icon ? mostCommon(shot, area.adjusted(-3, -3, 3, 3) & shot.rect(), text.colour, area)
                 : mostCommon(shot, area, text.colour);
        const double needed =
            icon ? 3.0 : theme::minimumTextContrast(pixelSize(text.font, widget), text.font.weight() >= QFont::Bold);
        out.append(measured(widget, text.text, area, text.colour, background, needed));
    }
    // A dot, a ring or a bar against the ring of pixels around it.
    auto measureMark = [&](const QWidget* widget, const QString& what, QRgb colour, const QRectF& box, const QRectF& clip) {
        if (!counts(widget) || qAlpha(colour) == 0) return;
        const QRect inner = pixels(box);
        if (!clip.contains(box) || inner.isEmpty()) return;
        const QRect ring = inner.adjusted(-3, -3, 3, 3) & shot.rect();
        const QRgb background = mostCommon(shot, ring, colour, inner.adjusted(-1, -1, 1, 1));
        out.append(measured(widget, what, inner, colour, background, 3.0));
    };
    for (const PaintedDot& dot : record.dots) measureMark(dot.widget, QStringLiteral("(dot)"), dot.colour, dot.box, dot.clip);
    for (const PaintedMark& mark : record.marks)
        measureMark(mark.widget, QStringLiteral("(mark)"), mark.colour, mark.box, mark.clip);
    return out;
}
