#include "tests/app/screens/text_contrast.h"

#include "screens/studio/scene_tile.h"
#include "ui/kit/pill.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

namespace {

// Largest channel difference: colours this close are the same paint.
int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

double pixelSize(const QFont& font, const QWidget* widget) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * widget->logicalDpiY() / 72.0;
}

struct Measure {
    const QImage& shot;
    QWidget* page;
    QList<TextContrast>& out;

    void sample(QWidget* widget, const QRect& localRect, const QString& text, const QList<QRgb>& candidates) {
        const QRect visible = localRect & widget->visibleRegion().boundingRect();
        if (visible.width() < 4 || visible.height() < 4) return;
        // A text cut off at the edge of its page or scrolled area does not show: the line's
        // middle band must be in view.
        const int line = std::min(localRect.height(), QFontMetrics(widget->font()).height());
        const int middle = localRect.center().y();
        if (visible.top() > middle - line / 2 || visible.bottom() < middle + line / 2 - 1) return;
        const QRect area = QRect(widget->mapTo(page, visible.topLeft()), visible.size()) & shot.rect();
        if (area.isEmpty()) return;
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) ++counts[row[x] | 0xFF000000u];
        }
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        }
        // The palette's text colour when the text was painted in it; the text pixels make up
        // a handful at least.
        std::optional<QRgb> foreground;
        for (QRgb candidate : candidates) {
            const QRgb c = candidate | 0xFF000000u;
            if (distance(c, background) <= 8) continue;
            int found = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (distance(it.key(), c) <= 10) found += it.value();
            if (found >= 3 && (!foreground || theme::contrastRatio(c, background) < theme::contrastRatio(*foreground, background)))
                foreground = c;
        }
        if (!foreground) {
            // Painted some other way: the colour that stands out most from the background.
            double best = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                const double r = theme::contrastRatio(it.key(), background);
                if (r > best) {
                    best = r;
                    foreground = it.key();
                }
            }
        }
        if (!foreground) return;
        const QFont font = widget->font();
        const bool icon = font.family() == QLatin1String(theme::kIconFamily);
        TextContrast t;
        t.widget = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
        t.text = text;
        t.rect = area;
        t.foreground = *foreground;
        t.background = background;
        t.ratio = theme::contrastRatio(*foreground, background);
        t.needed = icon ? 3.0 : theme::minimumTextContrast(pixelSize(font, widget), font.weight() >= QFont::Bold);
        out.append(t);
    }
};

bool shown(QWidget* widget) { return widget->isVisible() && widget->isEnabled() && !widget->size().isEmpty(); }

}  // namespace

QList<TextContrast> measureTextContrast(QWidget* page) {
    QList<TextContrast> out;
    const QImage shot = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Measure measure{shot, page, out};
    QList<QWidget*> widgets = page->findChildren<QWidget*>();
    widgets.prepend(page);
    for (QWidget* w : widgets) {
        if (!shown(w)) continue;
        const QPalette& pal = w->palette();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().trimmed().isEmpty() || !label->pixmap().isNull()) continue;
            measure.sample(w, label->contentsRect(), label->text(),
                           {pal.color(QPalette::WindowText).rgba(), pal.color(w->foregroundRole()).rgba()});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().trimmed().isEmpty()) continue;
            measure.sample(w, button->rect(), button->text(),
                           {pal.color(QPalette::ButtonText).rgba(), pal.color(w->foregroundRole()).rgba()});
        } else if (auto* tile = qobject_cast<studio::SceneTile*>(w)) {
            // The name bar at the foot of the tile.
            const int bar = studio::SceneTile::kNameBarHeight;
            measure.sample(w, QRect(3, tile->height() - bar, tile->width() - 6, bar - 3), tile->look().name, {});
        } else if (auto* pill = qobject_cast<Pill*>(w)) {
            if (!pill->text().trimmed().isEmpty()) measure.sample(w, pill->rect(), pill->text(), {});
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // A tab's colour depends on its state, which the palette does not tell: measured.
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i) || !tabs->isTabEnabled(i)) continue;
                measure.sample(w, tabs->tabRect(i), tabs->tabText(i), {});
            }
        }
    }
    return out;
}
