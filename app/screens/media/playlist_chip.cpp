/*
 * Draws a rounded chip and tells a tap from a long press with a single-shot timer. A left press
 * starts the timer; a release before it fires goes on to the base button, which makes it a click.
 * If the timer fires first, longPressed is emitted and held_ marks the coming release to be
 * swallowed, so one press never does both.
 */
#include "screens/media/playlist_chip.h"

#include "ui/kit/icon.h"
#include "ui/kit/tap_keys.h"
#include "ui/theme/theme.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kLongPressMs = 500;
}

PlaylistChip::PlaylistChip(const QString& text, bool active, QWidget* parent) : QAbstractButton(parent), active_(active) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setBold(active);
    setFont(f);
    hold_.setSingleShot(true);
    hold_.setInterval(kLongPressMs);
    // The state is settled before the signal goes out, since a connected slot may run at once and
    // open something over the chip.
    connect(&hold_, &QTimer::timeout, this, [this] {
        held_ = true;
        setDown(false);
        emit longPressed();
    });
}

QSize PlaylistChip::sizeHint() const {
    const QFontMetrics metrics(font());
    const bool icon = text().isEmpty();
    // A chip without text is the "add" icon, 40 wide; otherwise the text gets 16 pixels on either
    // side, so a 70 pixel text asks for 102.
    return {icon ? 40 : metrics.horizontalAdvance(text()) + 32, 36};
}

void PlaylistChip::paintEvent(QPaintEvent*) {
    const DeckColors& deck = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, area.height() / 2, area.height() / 2);
    if (active_) {
        p.fillPath(shape, deck.brandGradient(area));
    } else {
        p.fillPath(shape, QColor::fromRgba(isDown() || underMouse() ? deck.raised : deck.surface));
        p.setPen(QPen(QColor::fromRgba(deck.line), 1));
        p.drawPath(shape);
    }
    if (text().isEmpty()) {
        p.setFont(ui::iconFont(20));
        p.setPen(QColor::fromRgba(deck.ink));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("add"));
        return;
    }
    p.setFont(font());
    p.setPen(QColor::fromRgba(active_ ? deck.onAccent : deck.ink));
    p.drawText(rect(), Qt::AlignCenter, text());
}

void PlaylistChip::mousePressEvent(QMouseEvent* event) {
    // Clears a mark left by a hold whose release never reached the chip, which would otherwise
    // swallow this tap.
    held_ = false;
    if (event->button() == Qt::LeftButton) hold_.start();
    QAbstractButton::mousePressEvent(event);
}

void PlaylistChip::mouseReleaseEvent(QMouseEvent* event) {
    hold_.stop();
    if (held_) {
        held_ = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void PlaylistChip::keyPressEvent(QKeyEvent* event) {
    // Space, Return and Enter tap the chip (a button takes Space only).
    if (ui::tapOnKey(event, [this] { click(); })) return;
    QAbstractButton::keyPressEvent(event);
}

void PlaylistChip::contextMenuEvent(QContextMenuEvent* event) {
    // A hold still running would ask for the sheet a second time.
    hold_.stop();
    event->accept();
    emit longPressed();
}
