/*
 * Shows a playlist's repeat mode and steps it on a click. The click only changes the playlist; its
 * changed signal then brings refresh() to pick the icon and tooltip, so changes made elsewhere
 * show the same way.
 */
#include "ui/kit/repeat_button.h"

#include "services/playout/playlist.h"
#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QPainter>

RepeatButton::RepeatButton(Playlist* playlist, QWidget* parent) : QToolButton(parent), playlist_(playlist) {
    setObjectName(QStringLiteral("repeatButton"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] {
        // playlist_ is a QPointer and turns null when the playlist is deleted, so each use checks
        // it first; without a playlist the button reads as off.
        if (playlist_) playlist_->cycleRepeatMode();
    });
    if (playlist_) connect(playlist_, &Playlist::changed, this, &RepeatButton::refresh);
    refresh();
}

void RepeatButton::refresh() {
    const RepeatMode mode = playlist_ ? playlist_->repeatMode() : RepeatMode::off;
    icon_ = mode == RepeatMode::one ? QStringLiteral("repeat_one") : QStringLiteral("repeat");
    switch (mode) {
    case RepeatMode::off: setToolTip(QStringLiteral("Repeat is off")); break;
    case RepeatMode::all: setToolTip(QStringLiteral("Repeating this playlist")); break;
    case RepeatMode::one: setToolTip(QStringLiteral("Repeating this clip")); break;
    }
    setAccessibleName(toolTip());
    update();
}

void RepeatButton::paintEvent(QPaintEvent* event) {
    // The base class paints the button's own background first; the glyph goes on top, since it is
    // never set as the button's text or icon.
    QToolButton::paintEvent(event);
    const DeckColors& d = theme::deck();
    const bool on = playlist_ && playlist_->repeatMode() != RepeatMode::off;
    QPainter p(this);
    p.setPen(QColor::fromRgba(on ? d.accentText : d.faint));
    p.setFont(ui::iconFont(22));
    p.drawText(rect(), Qt::AlignCenter, icon_);
}
