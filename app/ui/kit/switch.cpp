/*
 * Paints a two-state button by hand, reading the theme's colours at each paint and the checked
 * state from QAbstractButton. The focus handlers only record how the focus came; paintEvent()
 * turns that record into a ring.
 */
#include "ui/kit/switch.h"

#include "ui/theme/theme.h"

#include <QFocusEvent>
#include <QPainter>

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    const bool on = isChecked();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor::fromRgba(on ? d.accent : d.line), 1));
    p.setBrush(QColor::fromRgba(on ? d.accent : d.raised));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // On the fixed 40 x 24 widget the track is 38 x 22, from x = 1 to 39. On, the knob is 16 wide
    // at x = 20; off, it is 12 wide at x = 6.
    const double knob = on ? track.height() - 6 : track.height() - 10;
    const double x = on ? track.right() - 3 - knob : track.left() + 5;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(on ? d.onAccent : d.faint));
    p.drawEllipse(QRectF(x, track.center().y() - knob / 2, knob, knob));
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(withOpacity(d.accent, 0.5), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

void Switch::focusInEvent(QFocusEvent* event) {
    // Only Tab and Shift+Tab count: focus gained by a click leaves the ring out.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void Switch::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}
