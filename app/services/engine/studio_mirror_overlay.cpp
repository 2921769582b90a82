// The overlay scene of the studio mirroring: the lower thirds, tickers, clocks and logos laid out
// over programme and preview, and the media deck over everything while a bumper video plays.
#include "services/engine/studio_mirror.h"

#include "services/engine/native_core.h"
#include "services/store/studio_library.h"

// Rebuilds the overlay scene from nothing. Once the native scene is cleared the remembered layer
// numbers no longer refer to anything, so they are forgotten before new layers are added.
void StudioMirror::syncOverlayScene() {
    ctx_.native.sceneClear(kOverlayScene);
    overlayLayers_.clear();
    const QString prefix = QString::number(kOverlayScene) + QLatin1Char(':');
    // Keys have the form "scene:id", so only this scene's heading layers are forgotten and those
    // laid out in other scenes stay known.
    for (auto it = tickerHeadLayers_.begin(); it != tickerHeadLayers_.end();) {
        it = it.key().startsWith(prefix) ? tickerHeadLayers_.erase(it) : std::next(it);
    }
    bumperLayer_.reset();
    for (const SourcePtr& source : ctx_.studio.overlays()) {
        const auto slot = slotOf(source->id);
        if (!slot) continue;
        layoutOverlay(source, *slot, ctx_.native.sourceWidth(*slot), ctx_.native.sourceHeight(*slot));
    }
    const auto deck = deckSlot();
    // The deck is added after the overlays so that it lies over them. If the layer cannot be
    // added, bumperLayer_ stays empty.
    if (ctx_.deck.bumperVideo && deck) {
        const int layer = ctx_.native.sceneAddLayer(kOverlayScene, *deck, LayerFit::contain, 0, 0, 1, 1, 1);
        if (layer >= 0) bumperLayer_ = layer;
    }
}

// Replaces one source's layers in `targetScene`: the old ones go first, so a hidden source ends up
// with none. Without `layerMap` the layers are kept in overlayLayers_; `forcedVisible`, when set,
// overrides the source's own visibility.
void StudioMirror::layoutOverlay(const SourcePtr& source, int nativeId, int pictureW, int pictureH, int targetScene,
                                 QHash<QString, int>* layerMap, std::optional<bool> forcedVisible) {
    if (!source) return;
    QHash<QString, int>& layers = layerMap ? *layerMap : overlayLayers_;
    const QString id = source->id;
    if (const auto it = layers.constFind(id); it != layers.constEnd()) {
        ctx_.native.layerRemove(targetScene, *it);
        layers.remove(id);
    }
    const QString headKey = QString::number(targetScene) + QLatin1Char(':') + id;
    if (const auto it = tickerHeadLayers_.constFind(headKey); it != tickerHeadLayers_.constEnd()) {
        ctx_.native.layerRemove(targetScene, *it);
        tickerHeadLayers_.remove(headKey);
    }
    if (!forcedVisible.value_or(overlayVisible(*source))) return;

    OverlayCanvas canvas{ctx_.core.canvasW, ctx_.core.canvasH, false, 0};
    for (const SourcePtr& other : ctx_.studio.overlays()) {
        // Any visible ticker counts here, whichever source is being laid out, because overlayRect
        // takes it into account for the others too.
        if (other->type == SourceType::ticker && overlayVisible(*other)) canvas.tickerVisible = true;
    }
    std::optional<TickerHead> head;
    if (source->type == SourceType::ticker && hooks_.tickerHead) head = hooks_.tickerHead(id);
    if (head) canvas.tickerHeadWidth = head->widthPx;

    const auto rect = overlayRect(*source, pictureW, pictureH, canvas);
    if (!rect) return;
    const int layer =
        ctx_.native.sceneAddLayer(targetScene, nativeId, rect->fit, rect->x, rect->y, rect->w, rect->h, rect->opacity);
    if (layer < 0) return;
    layers.insert(id, layer);
    if (source->type != SourceType::ticker) return;
    if (rect->cropRight > 0) ctx_.native.layerSetCrop(targetScene, layer, 0, 0, rect->cropRight, 0);
    // The plate fills the space left of the strip, from 0 to rect->x: a strip starting at 0.2 gets
    // a plate 0.2 wide. A strip that starts at the left edge leaves no room for one.
    if (head && head->nativeSource >= 0 && rect->x > 0) {
        const int headLayer = ctx_.native.sceneAddLayer(targetScene, head->nativeSource, LayerFit::stretch, 0, rect->y,
                                                        rect->x, rect->h, rect->opacity);
        if (headLayer >= 0) tickerHeadLayers_.insert(headKey, headLayer);
    }
}
