// The studio's scene strip: a tile per scene (tap prepares it on preview, double tap takes it,
// long press edits it) and "New scene"; its heading leads to the sources and scenes pages.
#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QTimer;

namespace studio {

class SceneTile;

class SceneStrip : public QWidget {
    Q_OBJECT
public:
    SceneStrip(AppServices& services, QWidget* parent = nullptr);

    QPushButton* sourcesButton() const { return sources_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* newSceneButton() const { return newScene_; }
    // The tiles are rebuilt shortly after the studio or the engine changed what they show.
    void rebuildNow();

private:
    void scheduleRebuild();
    QString signature() const;
    void addScene();
    // Scrolls the tile of the scene last tapped fully into view.
    void revealTapped();
    // After a rebuild: the focus back on the tile that had it, the tapped tile in view.
    void settleTiles();
    SceneTile* shownTile(const QString& sceneId) const;

    AppServices& services_;
    QPushButton* sources_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* newScene_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* tiles_ = nullptr;
    QTimer* rebuild_ = nullptr;
    QString shown_;
    QString tappedId_;
    QString focusedId_;
};

}  // namespace studio
