/*
 * Paints a scene's tile and turns mouse and keyboard input into three signals: tapped, double
 * tapped and long pressed. The role in its look decides the border, the picture's inset, the name
 * bar and the badge. Two timers and two flags tell the mouse gestures apart: a release only starts
 * the single-tap timer, which a double click or a long press stops, while the long-press timer
 * runs from press to release.
 */
#include "screens/studio/scene_tile.h"

#include "ui/kit/clamped_label.h"
#include "ui/kit/icon.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace studio {

namespace {

QRgb statusColour(TileRole role) {
    const DeckColors& d = theme::deck();
    switch (role) {
    case TileRole::programme: return d.live;
    case TileRole::preview: return d.ok;
    case TileRole::plain: break;
    }
    return d.muted;
}

}  // namespace

SceneTile::SceneTile(const SceneTileLook& look, QWidget* picture, QWidget* parent)
    : QWidget(parent), look_(look), picture_(picture) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(look.name);
    // The scene's name, as the operator typed it, is cut with "…" where the tile is too narrow.
    setProperty(ui::kCutsWithEllipsis, true);
    if (picture_) {
        // The tile becomes the picture's parent and so deletes it with itself. Mouse events pass
        // through the picture, or gestures over it would not reach the handlers below.
        picture_->setParent(this);
        picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture_->lower();
    }
    singleTap_ = new QTimer(this);
    singleTap_->setSingleShot(true);
    // The timeout itself is the tap: it is announced only once the time for a second click has run
    // out.
    connect(singleTap_, &QTimer::timeout, this, &SceneTile::tapped);
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(kLongPressMs);
    connect(longPress_, &QTimer::timeout, this, [this] {
        // Tells the release that ends this press not to count as a tap.
        longPressFired_ = true;
        singleTap_->stop();
        emit longPressed();
    });
}

QRect SceneTile::pictureRect() const {
    // Leaves the border uncovered: 1 pixel for the plain tile's 1.0 line, 3 for the 2.5 line of
    // the other roles.
    const int inset = look_.role == TileRole::plain ? 1 : 3;
    return QRect(inset, inset, width() - 2 * inset, height() - kNameBarHeight - inset);
}

void SceneTile::resizeEvent(QResizeEvent*) {
    if (picture_) picture_->setGeometry(pictureRect());
}

void SceneTile::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb status = statusColour(look_.role);
    const double borderWidth = look_.role == TileRole::plain ? 1.0 : 2.5;
    const QRgb border = look_.role == TileRole::plain ? d.line : status;
    // A pen is centred on its path, so the outline moves in by half its width, 1.25 for a 2.5
    // line, to keep the whole stroke inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(outer, 12, 12);

    p.fillPath(shape, QColor::fromRgba(d.surface));
    p.save();
    // Cuts the square icon box and name bar to the rounded corners. The clip is lifted before the
    // border is drawn, as it would cut away the outer half of the stroke.
    p.setClipPath(shape);
    const QRect picture = pictureRect();
    if (!picture_) {
        p.fillRect(picture, QColor::fromRgba(d.raised));
        p.setFont(ui::iconFont(26));
        p.setPen(QColor::fromRgba(d.faint));
        p.drawText(picture, Qt::AlignCenter, look_.icon);
    }
    // The name bar.
    const QRect bar(0, height() - kNameBarHeight, width(), kNameBarHeight);
    if (look_.role == TileRole::plain) {
        p.fillRect(bar, QColor::fromRgba(d.surface));
    } else {
        p.fillRect(bar, withOpacity(status, 0.12));
    }
    p.restore();

    p.setPen(QPen(QColor::fromRgba(border), borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // The status colour as text on its own tint.
    const QRgb barFill = look_.role == TileRole::plain ? d.surface : theme::over(withOpacity(status, 0.12).rgba(), d.surface);
    // The tint is translucent, so `barFill` is its blend with the surface: the opaque colour the
    // text is really read against.
    const QRgb statusText = theme::readableOnFill(d, status, barFill);
    p.setFont(ui::iconFont(13));
    p.setPen(QColor::fromRgba(statusText));
    const QRect iconRect(10, bar.top(), 14, bar.height());
    p.drawText(iconRect, Qt::AlignVCenter | Qt::AlignLeft, look_.icon);
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    nameFont.setBold(true);
    p.setFont(nameFont);
    p.setPen(QColor::fromRgba(look_.role == TileRole::plain ? d.ink : statusText));
    // The icon box ends at `right()` 23 (10 + 14 - 1), so the name starts at 28 and is `width()` -
    // 38 wide, which leaves 10 pixels free at the right edge.
    const QRect nameRect(iconRect.right() + 5, bar.top(), width() - iconRect.right() - 15, bar.height());
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(look_.name, Qt::ElideRight, nameRect.width()));

    const QString badge = tileBadge(look_.role);
    if (!badge.isEmpty()) {
        QFont badgeFont = font();
        badgeFont.setPixelSize(10);
        badgeFont.setWeight(QFont::ExtraBold);
        badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        const QFontMetrics fm(badgeFont);
        const QRectF badgeRect(picture.left() + 6, picture.top() + 6, fm.horizontalAdvance(badge) + 10, fm.height() + 2);
        QPainterPath pill;
        pill.addRoundedRect(badgeRect, 4, 4);
        p.fillPath(pill, QColor::fromRgba(status));
        p.setFont(badgeFont);
        p.setPen(theme::onColor(status));
        p.drawText(badgeRect, Qt::AlignCenter, badge);
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(d.accent), 1.5, Qt::DotLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
    }
}

void SceneTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    longPressFired_ = false;
    doubleTapPending_ = false;  // a new gesture: the double tap before it has ended
    longPress_->start();
}

// A double tap arrives as press, release, double click, release. The first release starts the
// single-tap timer, the double click stops it, and the last release is swallowed by
// `doubleTapPending_`; otherwise it would start a tap of its own.
void SceneTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    longPress_->stop();
    if (longPressFired_) return;
    if (doubleTapPending_) {
        doubleTapPending_ = false;
        return;
    }
    // Letting go outside the tile abandons the tap.
    if (rect().contains(event->position().toPoint())) singleTap_->start(QApplication::doubleClickInterval());
}

// Qt sends the second press here and not to `mousePressEvent`, so holding it down does not start a
// long press.
void SceneTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    longPress_->stop();
    singleTap_->stop();
    doubleTapPending_ = true;  // the release that follows belongs to this double tap
    emit doubleTapped();
}

void SceneTile::keyPressEvent(QKeyEvent* event) {
    // Keyboard: Space prepares the scene, Enter takes it, Menu opens its editor.
    switch (event->key()) {
    // Keys have no double press to wait for, so they emit at once without the single-tap timer.
    case Qt::Key_Space: emit tapped(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit doubleTapped(); return;
    case Qt::Key_Menu: emit longPressed(); return;
    // Other keys go to the base class, which ignores them so that the parent widget can handle
    // them.
    default: QWidget::keyPressEvent(event);
    }
}

}  // namespace studio
