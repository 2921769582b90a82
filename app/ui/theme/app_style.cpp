/*
 * Adjusts how the whole application treats the wheel and field hints, through one proxy style and
 * two event filters on the application object. The filters see the events of every widget, so each
 * first narrows down by event type and then by widget class. The style hints back up the wheel
 * filter: they still apply when it finds no area to scroll and lets the event through.
 */
#include "ui/theme/app_style.h"

#include "ui/theme/keyboard_focus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QWheelEvent>

namespace theme {

namespace {

// The nearest scrolled area around `widget` that can still move in the wheel's direction.
QAbstractScrollArea* scrolledAreaAround(QWidget* widget, bool vertical) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) continue;
        const QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
        // An area whose bar has no range has nothing to scroll, so the search goes on to the area
        // outside it.
        if (bar && bar->maximum() > bar->minimum()) return area;
    }
    return nullptr;
}

// Tab bars and combo boxes never take the wheel; a slider takes it only once the operator has
// picked it (it has the focus, which the wheel itself never gives it), so a page scrolled past
// a slider leaves its setting alone.
bool wheelGoesToPage(const QWidget* widget) {
    if (qobject_cast<const QTabBar*>(widget) || qobject_cast<const QComboBox*>(widget)) return true;
    // QScrollBar derives from QAbstractSlider and must be left out, or an unfocused scroll bar
    // would no longer take the wheel itself.
    const bool slider = qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
    return slider && !widget->hasFocus();
}

}  // namespace

AppStyle::AppStyle() = default;

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_TabBar_AllowWheelScrolling:
    case SH_ComboBox_AllowWheelScrolling: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

bool WheelToPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    // An application filter also sees objects that are not widgets, such as windows; the cast
    // gives null for those.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !wheelGoesToPage(widget)) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Some devices report only one kind of delta, so the pixel delta serves when the angle delta
    // is null.
    const QPoint delta = wheel->angleDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
    // The larger movement picks the axis, and a tie counts as vertical: (30, -120) looks for an
    // area that scrolls vertically.
    QAbstractScrollArea* area = scrolledAreaAround(widget, qAbs(delta.y()) >= qAbs(delta.x()));
    if (!area) return false;
    QWidget* viewport = area->viewport();
    const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
    // A new event is needed because the original's position is relative to the control, not to the
    // viewport.
    QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
    return true;
}

bool FieldHints::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Polish && type != QEvent::StyleChange && type != QEvent::PaletteChange) return false;
    auto* field = qobject_cast<QWidget*>(watched);
    if (!field || !(qobject_cast<QLineEdit*>(field) || qobject_cast<QTextEdit*>(field) ||
                    qobject_cast<QPlainTextEdit*>(field)))
        return false;
    const QColor hint = QApplication::palette().color(QPalette::PlaceholderText);
    QPalette palette = field->palette();
    // setPalette() sends the field another PaletteChange, which comes back to this filter. The
    // comparison ends that round, since the colour then matches.
    if (palette.color(QPalette::PlaceholderText) != hint) {
        palette.setColor(QPalette::PlaceholderText, hint);
        field->setPalette(palette);
    }
    // The field must still handle the event itself, so it is never consumed here.
    return false;
}

void installAppStyle(QApplication& app) {
    // The application takes ownership of the style; the filters are its children and go with it.
    app.setStyle(new AppStyle);
    app.installEventFilter(new WheelToPage(&app));
    app.installEventFilter(new FieldHints(&app));
    installKeyboardFocusMark(app);
}

}  // namespace theme
