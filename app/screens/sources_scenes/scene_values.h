// The scenes screen's and the scene editor's decisions, apart from their widgets.
#pragma once

#include "models/scene.h"
#include "models/source_def.h"

#include <QList>
#include <QString>
#include <optional>

namespace scenes {

// The names of the sources of a scene's layers, bottom first, joined by " + "; a layer whose
// source is gone gives "?"; no layers give "Empty scene".
QString sourcesLine(const SceneDef& scene, const QList<SourcePtr>& sources);

struct SceneMarks {
    bool onAir = false;    // the programme scene: "ON AIR" pill and the live-coloured border
    bool preview = false;  // the preview scene: "Preview" pill
};
SceneMarks sceneMarks(const QString& sceneId, const std::optional<QString>& program,
                      const std::optional<QString>& preview);

// The confirmation title for deleting a scene: Delete "<name>"?
QString deleteTitle(const QString& sceneName);
// A scene list of this size may lose a scene (at least one always stays).
bool canDeleteScene(int sceneCount);
// The name a new scene is offered: "Scene " and the count plus one.
QString newSceneName(int sceneCount);

// A drop reports the dragged row's old index and the gap it was dropped in (0 = above the first
// row, count = below the last; the gap counts the row's old place). The index the row then has.
int droppedIndex(int oldIndex, int gap);
// The layers after one was dragged from `oldIndex` to `gap`; unchanged for indices outside the list.
QList<LayerDef> movedLayers(QList<LayerDef> layers, int oldIndex, int gap);

// "stretch", "fit" or "fill" for fit 0, 1 or 2 (clamped).
QString fitWord(int fit);
// "27×30% at 70,66 · fill".
QString layerSecondLine(const LayerDef& layer);

// A new layer for `source`: full frame, opaque, visible, uncropped, cover for a camera and
// contain for everything else.
LayerDef newLayerFor(const SourceDef& source);

// The result of a picture-in-picture preset: the scene's new layers, or refused (one layer and
// a preset other than full; the caller shows the notice). No layers: nothing to do.
struct PipResult {
    std::optional<QList<LayerDef>> layers;
    bool refused = false;
};
PipResult applyPip(const QList<LayerDef>& layers, PipPreset preset);

enum class Placement { full, bottomRight, bottomLeft, topRight, centre };
struct PlacementChip {
    Placement placement;
    QString label;
};
const QList<PlacementChip>& placementChips();
// The layer moved to the placement; "Centre" keeps the size.
LayerDef placed(LayerDef layer, Placement placement);

// One slider of the selected-layer card.
struct GeoSlider {
    QString label;
    double LayerDef::*field;
    double min;
    double max;
};
const QList<GeoSlider>& geoSliders();

// The preset chips in order: label, icon, preset.
struct PipChip {
    QString label;
    QString icon;
    PipPreset preset;
};
const QList<PipChip>& pipChips();

}  // namespace scenes
