/*
 * Draws one media card with QPainter and turns clicks on it into signals. The owner pushes file
 * state, selection and picture in through setState(), which stores them and asks for a repaint;
 * paintEvent() works from those stored values and never touches the disk. paintMediaPicture() is a
 * free function, so other widgets can draw the same picture or placeholder tile.
 */
#include "screens/media/media_card.h"

#include "ui/kit/icon.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {
// Height of the name strip under the picture; the picture gets what is left of the card.
constexpr int kNameHeight = 30;
}

void paintMediaPicture(QPainter& p, const QRectF& area, const QImage& picture, bool image, bool exists) {
    const DeckColors& deck = theme::deck();
    if (image && exists && !picture.isNull()) {
        // Crop to fill.
        QSizeF source = area.size();
        // Finds the largest rectangle of the area's shape that fits inside the picture, in picture
        // pixels. For a square area and a 640x360 picture this gives 360x360, and the next line
        // centres it at x = 140, so 140 pixels are cut off at either side.
        source.scale(picture.size(), Qt::KeepAspectRatio);
        const QRectF from(QPointF((picture.width() - source.width()) / 2, (picture.height() - source.height()) / 2), source);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(area, picture, from);
        return;
    }
    p.fillRect(area, QColor::fromRgba(deck.raised));
    p.setFont(ui::iconFont(34));
    p.setPen(QColor::fromRgba(deck.faint));
    p.drawText(area, Qt::AlignCenter, image ? QStringLiteral("broken_image") : QStringLiteral("movie"));
}

MediaCard::MediaCard(MediaLibraryItemPtr item, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), star_(new QToolButton(this)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(item_->fileName());
    star_->setObjectName(QStringLiteral("media-star"));
    star_->setFont(ui::iconFont(20));
    star_->setAutoRaise(true);
    star_->setToolTip(QStringLiteral("Favorite"));
    connect(star_, &QToolButton::clicked, this, &MediaCard::starTapped);
}

// The favourite flag is read from the item here, so a change to it shows on the star after the
// next setState() call.
void MediaCard::setState(bool exists, bool selected, const QImage& picture) {
    exists_ = exists;
    selected_ = selected;
    picture_ = picture;
    star_->setText(item_->favorite ? QStringLiteral("star") : QStringLiteral("star_border"));
    // On a dark disc, so that it shows on any picture.
    star_->setStyleSheet(QStringLiteral("color: %1; background: rgba(0, 0, 0, 140); border-radius: 16px;")
                             .arg(item_->favorite ? QStringLiteral("#FFC107") : QStringLiteral("#FFFFFF")));
    update();
}

// The 32-pixel square keeps 4 pixels from the top and right edges; the style's radius of 16 turns
// it into a disc.
void MediaCard::resizeEvent(QResizeEvent*) { star_->setGeometry(width() - 36, 4, 32, 32); }

void MediaCard::paintEvent(QPaintEvent*) {
    const DeckColors& deck = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the 2-pixel selection border, which is
    // centred on this outline.
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(outer, 12, 12);
    p.fillPath(shape, QColor::fromRgba(deck.surface));
    // Saving here lets restore() drop the clip, along with the font and pen that the placeholder
    // tile sets.
    p.save();
    p.setClipPath(shape);
    const QRectF pictureArea(outer.left(), outer.top(), outer.width(), outer.height() - kNameHeight);
    paintMediaPicture(p, pictureArea, picture_, item_->isImage(), exists_);
    p.restore();
    if (!exists_) {
        QFont small = font();
        small.setPixelSize(11);
        small.setBold(true);
        p.setFont(small);
        const QString text = QStringLiteral("missing");
        const int w = QFontMetrics(small).horizontalAdvance(text) + 14;
        const QRectF pill(pictureArea.left() + 8, pictureArea.bottom() - 26, w, 20);
        QPainterPath stadium;
        stadium.addRoundedRect(pill, 10, 10);
        p.fillPath(stadium, QColor::fromRgba(deck.danger));
        p.setPen(theme::onColor(deck.danger));
        p.drawText(pill, Qt::AlignCenter, text);
    }
    QFont name = font();
    name.setPixelSize(13);
    p.setFont(name);
    p.setPen(QColor::fromRgba(deck.ink));
    const QRectF nameArea(outer.left() + 10, pictureArea.bottom(), outer.width() - 20, kNameHeight);
    p.drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(name).elidedText(item_->fileName(), Qt::ElideRight, int(nameArea.width())));
    // The border is drawn last, so that it lies over the edges of the picture.
    p.setPen(QPen(QColor::fromRgba(selected_ ? deck.accent : deck.line), selected_ ? 2 : 1));
    p.drawPath(shape);
}

void MediaCard::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the card gives no tap, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}
