// One tile of the scene strip: the scene's picture (a live thumbnail or its icon), the LIVE or
// PREVIEW badge and the name bar. A single tap waits out the double-click interval so that a
// double tap takes the scene without flashing it through preview first; a long press opens
// the scene's editor.
#pragma once

#include "screens/studio/scene_strip_model.h"

#include <QWidget>
#include <functional>

class QTimer;

namespace studio {

struct SceneTileLook {
    QString name;
    QString icon;
    TileRole role = TileRole::plain;
};

class SceneTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 128;
    static constexpr int kNameBarHeight = 32;
    static constexpr int kLongPressMs = 550;

    // `picture` (may be none) fills the picture area; the tile owns it.
    SceneTile(const SceneTileLook& look, QWidget* picture, QWidget* parent = nullptr);

    // The picture area: the tile above the name bar, inside the border.
    QRect pictureRect() const;
    const SceneTileLook& look() const { return look_; }

signals:
    void tapped();
    void doubleTapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SceneTileLook look_;
    QWidget* picture_ = nullptr;
    QTimer* singleTap_ = nullptr;
    QTimer* longPress_ = nullptr;
    bool longPressFired_ = false;
    bool doubleTapPending_ = false;
};

}  // namespace studio
