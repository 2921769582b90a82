/*
 * Turns an arc over a full ring, driven by a timer that runs only between the show and hide
 * events, so a hidden spinner causes no repaints.
 */
#include "ui/kit/spinner.h"

#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QPainter>

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Six degrees every 16 ms make a full turn in 60 ticks, about one second.
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(3.0, width() / 10.0);
    // A stroke is centred on its outline, so without the inset its outer half would be clipped.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(QColor::fromRgba(d.raised), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(box);
    // The turning arc says the studio is busy: it stands out from the page.
    p.setPen(QPen(theme::markColor(d.accent, d.background), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise; the minus sign makes the arc
    // turn clockwise.
    p.drawArc(box, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent*) { timer_.start(); }
void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }
