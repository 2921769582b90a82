#include "tests/app/screens/text_fit.h"

#include "tests/app/screens/paint_record.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/standing_notice.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

namespace {

const QChar kEllipsis(0x2026);

// A page's box for `rect` of `widget`.
QRectF inPage(const QWidget* widget, const QRect& rect, const QWidget* page) {
    return QRectF(QPointF(widget->mapTo(page, rect.topLeft())), QSizeF(rect.size()));
}

// The text field whose hint `widget` paints: a line edit, or the viewport of a text box, while
// the field is empty and has a hint.
const QWidget* hintField(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->text().isEmpty() && !line->placeholderText().isEmpty() ? line : nullptr;
    auto* box = widget->parentWidget();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box); plain && plain->viewport() == widget)
        return plain->document()->isEmpty() && !plain->placeholderText().isEmpty() ? plain : nullptr;
    if (auto* rich = qobject_cast<const QTextEdit*>(box); rich && rich->viewport() == widget)
        return rich->document()->isEmpty() && !rich->placeholderText().isEmpty() ? rich : nullptr;
    return nullptr;
}

QString hintOf(const QWidget* field) {
    if (auto* line = qobject_cast<const QLineEdit*>(field)) return line->placeholderText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return plain->placeholderText();
    if (auto* rich = qobject_cast<const QTextEdit*>(field)) return rich->placeholderText();
    return {};
}

// Text that scrolls inside its widget, or that the widget cuts with "…" by design.
bool exempt(const QWidget* widget, const QWidget* page) {
    for (const QWidget* w = widget; w && w != page->parentWidget(); w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
            return true;
        if (w->property(ui::kCutsWithEllipsis).toBool()) return true;
        // Lines a scrolled view paints itself (a log) run on past its edges as it scrolls; the
        // widgets a scrolled area holds are checked as any other.
        auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (w == widget && area && area->viewport() == w) return true;
        if (w == page) break;
    }
    return false;
}

// The tab of `bar` that paints at `point` (in the bar), or -1.
int tabAt(const QTabBar* bar, QPointF point) {
    for (int i = 0; i < bar->count(); ++i)
        if (QRectF(bar->tabRect(i)).contains(point)) return i;
    return -1;
}

// The widget's whole text, where it keeps one; for a tab bar, the text of the tab at `box`.
QString wholeText(const QWidget* widget, const QRectF& box, const QWidget* page) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    if (auto* bar = qobject_cast<const QTabBar*>(widget)) {
        const int tab = tabAt(bar, box.center() - QPointF(widget->mapTo(page, QPoint(0, 0))));
        return tab < 0 ? QString() : bar->tabText(tab);
    }
    return widget->accessibleName();
}

// Whether `shown` (ending in "…") is `whole` cut short: not a text that ends in "…" itself.
bool cutShort(const QString& shown, const QString& whole) {
    if (!shown.endsWith(kEllipsis) || whole.isEmpty()) return false;
    QString plain = whole;
    plain.remove(QLatin1Char('&'));  // a button's mnemonic marks are not painted
    return !plain.contains(shown) && plain.startsWith(shown.left(shown.size() - 1).trimmed());
}

// A drop-down list cuts its shown entry with "…" (the open list shows it whole), as does a tab bar
// set to cut its tabs' texts (each tab names itself whole in its tooltip).
bool cutsWithEllipsisByDesign(const QWidget* widget) {
    if (qobject_cast<const QComboBox*>(widget)) return true;
    auto* bar = qobject_cast<const QTabBar*>(widget);
    return bar && bar->elideMode() != Qt::ElideNone;
}

// The room a widget gives its text: a drop-down list's shown entry its edit field, a tab its own
// tab, the rest the whole widget.
QRectF roomOf(const QWidget* widget, const QRectF& box, const QWidget* page) {
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        return inPage(combo, field, page);
    }
    if (auto* bar = qobject_cast<const QTabBar*>(widget)) {
        const int tab = tabAt(bar, box.center() - QPointF(widget->mapTo(page, QPoint(0, 0))));
        if (tab >= 0) return inPage(bar, bar->tabRect(tab), page);
    }
    return inPage(widget, widget->rect(), page);
}

// A tab bar that shows its scroll buttons: a tab's text under one, or hidden past the bar's
// scrolled edge, is cut.
bool behindScrollButtons(const QWidget* widget, const PaintedText& text, const QWidget* page) {
    auto* bar = qobject_cast<const QTabBar*>(widget);
    if (!bar) return false;
    const auto buttons = bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    bool scrolls = false;
    for (const QToolButton* button : buttons) {
        if (!button->isVisible()) continue;
        scrolls = true;
        if ((inPage(button, button->rect(), page) & text.box).width() > 1) return true;
    }
    return scrolls && !text.clip.adjusted(-1, -1, 1, 1).contains(text.box);
}

// Whether a standing notice shows across the page: the band takes room from a page laid out to
// show whole, and what it pushes past an edge is cut even where the operator could scroll to it.
bool underStandingNotice(const QWidget* page) {
    const auto notices = page->findChildren<StandingNotice*>();
    return std::any_of(notices.begin(), notices.end(), [](const StandingNotice* n) { return n->isVisible(); });
}

// A label or button under a standing notice whose text the page pushed wholly below or above the
// area that shows it: it paints nothing, so no run of its text tells. A widget beside the area
// (a slide next to the one shown) is not for this check.
bool pushedOutOfView(const QWidget* widget, const QWidget* page) {
    if (!qobject_cast<const QLabel*>(widget) && !qobject_cast<const QAbstractButton*>(widget)) return false;
    if (wholeText(widget, QRectF(), page).trimmed().isEmpty()) return false;
    QRectF box = inPage(widget, widget->rect(), page);
    double left = box.left(), right = box.right(), top = box.top(), bottom = box.bottom();
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        const QRectF room = inPage(w, w->rect(), page);
        left = std::max(left, room.left());
        right = std::min(right, room.right());
        top = std::max(top, room.top());
        bottom = std::min(bottom, room.bottom());
        if (w == page) break;
    }
    return right > left && bottom <= top;
}

// Whether the part of `widget` that an edge hides can be scrolled into view: the widget lies in a
// scrolled area that scrolls that way.
bool scrollsIntoView(const QWidget* widget, const QWidget* page, Qt::Orientation way) {
    for (const QWidget* w = widget; w && w != page; w = w->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (!area || area->viewport() != w) continue;
        const QScrollBar* bar = way == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
        if (bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

// A field's hint must show whole inside the field: not cut with "…", no line past its edges.
QString hintProblem(const PaintedText& text, const QWidget* field, const QWidget* page) {
    const QWidget* painter = text.widget;
    if (!hintOf(field).contains(text.text.trimmed()) && !cutShort(text.text.trimmed(), hintOf(field))) return {};
    // The field itself scrolled away: not for this check.
    if (!text.clip.intersects(inPage(field, field->rect(), page))) return {};
    if (cutShort(text.text.trimmed(), hintOf(field))) return QStringLiteral("hint cut with an ellipsis");
    QRectF room = inPage(painter, painter->rect(), page);
    if (auto* box = qobject_cast<const QPlainTextEdit*>(field)) {
        const double margin = box->document()->documentMargin();
        room.adjust(margin - 1, 0, 0, 0);
    }
    if (text.box.left() < room.left() - 1 || text.box.right() > room.right() + 1)
        return QStringLiteral("hint wider than its field");
    if (text.box.top() < room.top() - 1 || text.box.bottom() > room.bottom() + 1)
        return QStringLiteral("hint taller than its field");
    return {};
}

// A text field, a spin box or a drop-down list: a framed box the operator types in or picks from.
bool isField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget);
}

// The part of `widget` that shows, in the page: its box cut by the box of every widget around it,
// or with `untilScrolled` only by those inside the nearest scrolled area (a cut that no
// scrolling undoes).
QRect shownPart(const QWidget* widget, const QWidget* page, bool untilScrolled) {
    QRect shown(widget->mapTo(page, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (untilScrolled && area && area->viewport() == w) break;
        shown &= QRect(w->mapTo(page, QPoint(0, 0)), w->size());
        if (w == page) break;
    }
    return shown;
}

// A widget drawn over `field`: a sibling of the field, or of a widget around it, laid later (so
// painted on top) whose box covers part of it. A child widget the mouse goes through (a mark
// drawn around a control) covers nothing.
const QWidget* coveredBy(const QWidget* field, const QWidget* page) {
    const QRect box(field->mapTo(page, QPoint(0, 0)), field->size());
    for (const QWidget* w = field; w && w != page; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent) break;
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            auto* other = qobject_cast<const QWidget*>(siblings.at(i));
            if (!other || other->isWindow() || !other->isVisible() || other->testAttribute(Qt::WA_TransparentForMouseEvents))
                continue;
            const QRect overlap = box & QRect(other->mapTo(page, QPoint(0, 0)), other->size());
            if (overlap.width() > 1 && overlap.height() > 1) return other;
        }
    }
    return nullptr;
}

}  // namespace

QList<CutText> findCutFields(QWidget* page) {
    QList<CutText> out;
    const bool mustShowWhole = underStandingNotice(page);
    for (const QWidget* field : page->findChildren<QWidget*>()) {
        if (!isField(field) || !field->isVisible() || field->size().isEmpty()) continue;
        // A field inside another (a spin box's own line edit) is the other's.
        if (field->parentWidget() && isField(field->parentWidget())) continue;
        const QRect box(field->mapTo(page, QPoint(0, 0)), field->size());
        const QRect shown = shownPart(field, page, false);
        // Scrolled away whole: not for this check.
        if (shown.isEmpty()) continue;
        const QRect inside = shownPart(field, page, true);
        QString why;
        if (inside.size() != box.size())
            why = QStringLiteral("field cut by the widget it is in");
        else if ((shown.height() < box.height() && (mustShowWhole || !scrollsIntoView(field, page, Qt::Vertical))) ||
                 (shown.width() < box.width() && (mustShowWhole || !scrollsIntoView(field, page, Qt::Horizontal))))
            why = QStringLiteral("field cut by an edge of the page");
        else if (const QWidget* other = coveredBy(field, page))
            why = QStringLiteral("field covered by ") + widgetName(other);
        if (why.isEmpty()) continue;
        CutText cut;
        cut.widget = widgetName(field);
        cut.whole = field->accessibleName();
        cut.painted = box;
        cut.room = shown;
        cut.why = why;
        out.append(cut);
    }
    return out;
}

QList<CutText> findCutTexts(QWidget* page) {
    QList<CutText> out;
    const PaintRecord record = recordPaint(page);
    const bool mustShowWhole = underStandingNotice(page);
    auto hidden = [&](const QWidget* widget, Qt::Orientation way) { return mustShowWhole || !scrollsIntoView(widget, page, way); };
    for (const PaintedText& text : record.texts) {
        const QWidget* widget = text.widget;
        if (!widget || !widget->isVisible() || widget->size().isEmpty() || qAlpha(text.colour) == 0) continue;
        QString why;
        if (const QWidget* field = hintField(widget)) {
            why = hintProblem(text, field, page);
        } else if (behindScrollButtons(widget, text, page)) {
            why = QStringLiteral("behind the tab bar's scroll buttons");
        } else {
            if (exempt(widget, page)) continue;
            const QRectF shown = text.box & text.clip;
            // Nothing of it shows (a row scrolled away): not for this check.
            if (!shown.isValid() || shown.isEmpty()) continue;
            const QRectF room = roomOf(widget, text.box, page);
            // A glyph's box holds the font's whole ascent and descent: a few pixels of them past
            // the widget's edge cut no letter.
            const double slack = std::max(2.0, text.box.height() * 0.2);
            if (text.box.left() < room.left() - 1 || text.box.right() > room.right() + 1)
                why = QStringLiteral("wider than its widget");
            else if (text.box.top() < room.top() - slack || text.box.bottom() > room.bottom() + slack)
                why = QStringLiteral("taller than its widget");
            else if (cutShort(text.text, wholeText(widget, text.box, page)) && !cutsWithEllipsisByDesign(widget))
                why = QStringLiteral("cut with an ellipsis");
            else if ((shown.top() > text.box.top() + slack || shown.bottom() < text.box.bottom() - slack) &&
                     hidden(widget, Qt::Vertical))
                why = QStringLiteral("cut by an edge of the page");
            else if ((shown.left() > text.box.left() + 1 || shown.right() < text.box.right() - 1) &&
                     hidden(widget, Qt::Horizontal))
                why = QStringLiteral("cut by an edge of the page");
        }
        if (why.isEmpty()) continue;
        CutText cut;
        cut.widget = widgetName(widget);
        cut.text = text.text;
        const QWidget* field = hintField(widget);
        cut.whole = field ? hintOf(field) : wholeText(widget, text.box, page);
        cut.painted = text.box.toAlignedRect();
        cut.room = roomOf(widget, text.box, page).toRect();
        cut.why = why;
        out.append(cut);
    }
    if (mustShowWhole) {
        for (const QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->size().isEmpty() || exempt(widget, page) || !pushedOutOfView(widget, page))
                continue;
            CutText cut;
            cut.widget = widgetName(widget);
            cut.whole = wholeText(widget, QRectF(), page);
            cut.room = inPage(widget, widget->rect(), page).toRect();
            cut.why = QStringLiteral("pushed out of view by an edge of the page");
            out.append(cut);
        }
    }
    return out;
}
