// A cell of the media library grid: the picture (an image file's thumbnail, else a film or
// broken-picture tile), a favourite star, a "missing" pill and the file name; the selected card
// has an accent border. Painted by itself so a grid of many files stays light.
#pragma once

#include "services/playout/media_library_item.h"

#include <QImage>
#include <QWidget>

class QToolButton;

class MediaCard : public QWidget {
    Q_OBJECT
public:
    MediaCard(MediaLibraryItemPtr item, QWidget* parent = nullptr);

    const MediaLibraryItemPtr& item() const { return item_; }
    // What the card shows; the caller reads the file's state once per listing.
    void setState(bool exists, bool selected, const QImage& picture);
    bool selected() const { return selected_; }
    QToolButton* star() const { return star_; }

signals:
    void tapped();
    void starTapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MediaLibraryItemPtr item_;
    QToolButton* star_;
    bool exists_ = true;
    bool selected_ = false;
    QImage picture_;
};

// Draws a picture cropped to fill `area`, or the placeholder tile of a file without one.
void paintMediaPicture(class QPainter& p, const QRectF& area, const QImage& picture, bool image, bool exists);
