/*
 * Hands a changed overlay source to the control that draws its type, and keeps track of graphics
 * staged on the scene that only the preview shows. Staging is recorded twice: a hash from source
 * id to layer number, which the layout hook fills, and a list that keeps the staging order the
 * hash cannot. Going to air removes the staged layer and then sets "visible" through the library.
 */
#include "services/engine/graphics_control.h"

#include "services/store/studio_library.h"

#include <QFuture>

// The three controls get the member hooks_, not the parameter, which has been moved from by then;
// hooks_ must therefore stay declared before them.
GraphicsControl::GraphicsControl(StudioLibrary& library, Clock& clock, GraphicsOutput& output, GraphicsHooks hooks,
                                 QObject* parent)
    : QObject(parent),
      library_(library),
      output_(output),
      hooks_(std::move(hooks)),
      lowerThirds_(library, clock, output, hooks_),
      tickers_(clock, output, hooks_),
      clocks_(library, clock, output, hooks_) {}

QFuture<void> GraphicsControl::configure(const SourcePtr& source, int slot) {
    switch (source->type) {
    case SourceType::lowerThird:
        lowerThirds_.configure(source, slot);
        return QtFuture::makeReadyFuture();
    case SourceType::ticker:
        return tickers_.configure(source, slot);
    case SourceType::clock:
        return clocks_.configure(source, slot);
    default:
        return QtFuture::makeReadyFuture();
    }
}

void GraphicsControl::sourceRemoved(const QString& sourceId) {
    lowerThirds_.forget(sourceId);
    tickers_.forget(sourceId);
    clocks_.forget(sourceId);
    if (auto it = stagedLayers_.find(sourceId); it != stagedLayers_.end()) {
        output_.removeLayer(kStagingScene, it.value());
        stagedLayers_.erase(it);
    }
    stagedOrder_.removeAll(sourceId);
}

void GraphicsControl::tickClock() { clocks_.tick(); }

void GraphicsControl::setOverlayVisible(const SourcePtr& source) {
    if (!source) return;
    library_.editSource(source, [](SourceDef& s) { s.config.insert("visible", true); });
}

void GraphicsControl::stagePresenterPreview(const SourcePtr& source) {
    if (!source) return;
    if (!library_.previewScene()) {
        if (const ScenePtr programme = library_.programScene(); programme && hooks_.preview) hooks_.preview(programme);
    }
    const std::optional<int> slot = hooks_.slotOf(source->id);
    if (!slot || !isOverlayType(source->type) || !hooks_.layoutOverlay) return;
    const QSize size = output_.sourceSize(*slot);
    // The last argument forces the graphic visible on the staging scene, whatever its own
    // "visible" says.
    hooks_.layoutOverlay(source, *slot, size.width(), size.height(), kStagingScene, &stagedLayers_, true);
    // Staging again moves a source to the end: A, B, A leaves B, A. A source that got no layer is
    // not listed.
    stagedOrder_.removeAll(source->id);
    if (stagedLayers_.contains(source->id)) stagedOrder_.append(source->id);
}

void GraphicsControl::promoteStaged() {
    // Walks a copy, because each promotion removes its id from stagedOrder_.
    const QStringList order = stagedOrder_;
    for (const QString& id : order) {
        if (const SourcePtr source = library_.source(id)) {
            pushPresenterLive(source);
        } else if (auto it = stagedLayers_.find(id); it != stagedLayers_.end()) {
            output_.removeLayer(kStagingScene, it.value());
            stagedLayers_.erase(it);
            stagedOrder_.removeAll(id);
        }
    }
}

void GraphicsControl::clearPresenterPreview(const SourcePtr& source) {
    if (!source) return;
    if (auto it = stagedLayers_.find(source->id); it != stagedLayers_.end()) {
        output_.removeLayer(kStagingScene, it.value());
        stagedLayers_.erase(it);
    }
    stagedOrder_.removeAll(source->id);
}

void GraphicsControl::pushPresenterLive(const SourcePtr& source) {
    clearPresenterPreview(source);
    setOverlayVisible(source);
}
