#include "tests/app/screens/text_fit.h"

#include "tests/app/screens/paint_record.h"
#include "ui/kit/clamped_label.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

const QChar kEllipsis(0x2026);

// Text that scrolls inside its widget, or that the widget cuts with "…" by design.
bool exempt(const QWidget* widget, const QWidget* page) {
    for (const QWidget* w = widget; w && w != page->parentWidget(); w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
            qobject_cast<const QComboBox*>(w))
            return true;
        if (w->property(ui::kCutsWithEllipsis).toBool()) return true;
        // Lines a scrolled view paints itself (a log) run on past its edges as it scrolls.
        auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (area && area->viewport() == w) return true;
        if (w == page) break;
    }
    return false;
}

// The widget's whole text, where it keeps one.
QString wholeText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    return widget->accessibleName();
}

// Whether `shown` (ending in "…") is `whole` cut short: not a text that ends in "…" itself.
bool cutShort(const QString& shown, const QString& whole) {
    if (!shown.endsWith(kEllipsis) || whole.isEmpty()) return false;
    QString plain = whole;
    plain.remove(QLatin1Char('&'));  // a button's mnemonic marks are not painted
    return !plain.contains(shown) && plain.startsWith(shown.left(shown.size() - 1).trimmed());
}

}  // namespace

QList<CutText> findCutTexts(QWidget* page) {
    QList<CutText> out;
    const PaintRecord record = recordPaint(page);
    for (const PaintedText& text : record.texts) {
        const QWidget* widget = text.widget;
        if (!widget || !widget->isVisible() || widget->size().isEmpty() || qAlpha(text.colour) == 0) continue;
        if (exempt(widget, page)) continue;
        const QRectF room(QPointF(widget->mapTo(page, QPoint(0, 0))), QSizeF(widget->size()));
        // Nothing of it shows (a row scrolled away): not for this check.
        if (!(text.box & text.clip).isValid() || (text.box & text.clip).isEmpty()) continue;
        // A glyph's box holds the font's whole ascent and descent: a few pixels of them past the
        // widget's edge cut no letter.
        const double slack = std::max(2.0, text.box.height() * 0.2);
        QString why;
        if (text.box.left() < room.left() - 1 || text.box.right() > room.right() + 1)
            why = QStringLiteral("wider than its widget");
        else if (text.box.top() < room.top() - slack || text.box.bottom() > room.bottom() + slack)
            why = QStringLiteral("taller than its widget");
        else if (cutShort(text.text, wholeText(widget)))
            why = QStringLiteral("cut with an ellipsis");
        if (why.isEmpty()) continue;
        CutText cut;
        cut.widget = widgetName(widget);
        cut.text = text.text;
        cut.whole = wholeText(widget);
        cut.painted = text.box.toAlignedRect();
        cut.room = room.toRect();
        cut.why = why;
        out.append(cut);
    }
    return out;
}
