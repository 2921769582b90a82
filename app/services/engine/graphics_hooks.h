// What the on-screen graphics controls need from the rest of the engine: the native id of a
// studio source, the canvas, the channel logo and the overlay-scene layout that the studio
// mirroring owns. The engine fills these in; tests fill in what they exercise.
#pragma once

#include "models/source_def.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Declared here rather than included: the scene model's LayerFit and the core binding's share a
// name, and headers seen by the meta-object compiler end up in one translation unit.
class SceneDef;
using ScenePtr = std::shared_ptr<SceneDef>;

// The overlay scene drawn over programme and preview, and the one drawn over preview only.
inline constexpr int kOverlayScene = -2;
inline constexpr int kStagingScene = -3;

struct GraphicsHooks {
    // Native source of a studio source id, none when it has none.
    std::function<std::optional<int>(const QString& sourceId)> slotOf;
    // The native canvas (width, height).
    std::function<QSize()> canvas;
    // The cached channel logo file, empty when there is none.
    std::function<QString()> channelLogoPath;
    // Rebuilds the whole overlay scene.
    std::function<void()> syncOverlayScene;
    // Lays one overlay source out on `scene` with a picture of w x h; `layerMap` is the map of
    // that scene's layers by source id (null: the overlay scene's own map); `forcedVisible`
    // overrides the source's "visible".
    std::function<void(const SourcePtr& source, int slot, int w, int h, int scene, QHash<QString, int>* layerMap,
                       std::optional<bool> forcedVisible)>
        layoutOverlay;
    // Whether the source has a layer on the overlay scene.
    std::function<bool(const QString& sourceId)> hasOverlayLayer;
    // Removes (natively and from the layout's records) every heading layer of a ticker.
    std::function<void(const QString& tickerId)> removeTickerHeadLayers;
    // Puts a scene on preview (the programme control's operation).
    std::function<void(const ScenePtr& scene)> preview;
    // The native core runs.
    std::function<bool()> ready;
};
