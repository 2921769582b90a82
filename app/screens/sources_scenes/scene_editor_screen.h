// The page that builds one scene out of layers: the scene live on preview (or on air), the
// picture-in-picture presets, the layer list (bottom first) with hide, remove and drag to
// reorder, adding a layer, and the selected layer's fit, rectangle, opacity, corners, crop and
// placements. Every change goes to the studio library at once; slider drags are written to the
// studio document a few times a second.
#pragma once

#include "models/scene.h"
#include "models/source_def.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <QList>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class ReorderColumn;

class SceneEditorScreen : public PageScaffold {
    Q_OBJECT
public:
    SceneEditorScreen(AppServices& services, ScenePtr scene, QWidget* parent = nullptr);

    const ScenePtr& scene() const { return scene_; }
    // The selected layer's index, -1 for none (also when it lies outside the list).
    int selected() const;
    void select(int index);

    // The page's actions, also for tests and keyboard users.
    void applyPip(PipPreset preset);
    void addLayer();
    void appendLayerFor(const SourcePtr& source);
    void moveLayer(int from, int gap);
    void removeLayer(int index);
    void toggleLayer(int index);
    void rename();
    void follow();

private:
    bool onAir() const;
    void edit(const std::function<void(SceneDef&)>& change, bool soon = false);
    void editLayer(int index, const std::function<void(LayerDef&)>& change, bool soon = false);
    void buildHeader();
    void buildLayers();
    void buildSelected();
    QString layersState() const;

    AppServices& services_;
    ScenePtr scene_;
    int selected_ = -1;
    QPushButton* takeButton_ = nullptr;
    QWidget* monitor_ = nullptr;
    bool monitorOnAir_ = false;
    QLabel* sceneError_ = nullptr;
    QWidget* empty_ = nullptr;
    ReorderColumn* layers_ = nullptr;
    QString layersShown_;
    QWidget* selectedCard_ = nullptr;
    QVBoxLayout* selectedLayout_ = nullptr;
    QString selectedShown_;
    QList<std::function<void()>> selectedRefresh_;
};
