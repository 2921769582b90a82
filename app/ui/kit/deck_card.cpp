/*
 * Paints a rounded card that can also act as a button. The setters store a value and update the
 * widget, and the painting reads it back. One flag, set by setTappable(), decides whether clicks
 * and keys emit tapped() and whether hovering shows.
 */
#include "ui/kit/deck_card.h"

#include "ui/kit/tap_keys.h"
#include "ui/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

DeckCard::DeckCard(QWidget* parent, int padding) : QWidget(parent), body_(new QVBoxLayout(this)) {
    body_->setContentsMargins(padding, padding, padding, padding);
    body_->setSpacing(10);
    setAttribute(Qt::WA_Hover);
}

void DeckCard::setColor(std::optional<QRgb> color) {
    color_ = color;
    update();
}

void DeckCard::setBorderColor(std::optional<QRgb> color) {
    borderColor_ = color;
    update();
}

void DeckCard::setTappable(bool tappable) {
    tappable_ = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
}

void DeckCard::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset makes the border cover whole
    // pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 18, 18);
    // An unset colour is looked up at each paint, so it follows the current theme.
    p.fillPath(path, QColor::fromRgba(color_.value_or(d.surface)));
    if (tappable_ && hovered_) p.fillPath(path, withOpacity(d.ink, 0.04));
    p.setPen(QPen(QColor::fromRgba(borderColor_.value_or(d.line)), 1));
    p.drawPath(path);
}

void DeckCard::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the card gives up the tap.
    if (tappable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
    QWidget::mouseReleaseEvent(event);
}

void DeckCard::keyPressEvent(QKeyEvent* event) {
    // Only its own keys: a control inside the card (a switch, a field) passes on the keys it
    // leaves, which are not the card's.
    if (tappable_ && hasFocus() && ui::tapOnKey(event, [this] { emit tapped(); })) return;
    QWidget::keyPressEvent(event);
}

void DeckCard::enterEvent(QEnterEvent*) {
    // Recorded for a plain card too, so one that becomes tappable under the pointer already has
    // the right state.
    hovered_ = true;
    if (tappable_) update();
}

void DeckCard::leaveEvent(QEvent*) {
    hovered_ = false;
    if (tappable_) update();
}
