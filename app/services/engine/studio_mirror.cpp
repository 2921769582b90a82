#include "services/engine/studio_mirror.h"

#include "services/engine/clock.h"
#include "services/engine/native_core.h"
#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/store/diagnostics.h"
#include "services/store/studio_library.h"

#include <QJsonDocument>
#include <QFuture>
#include <algorithm>

namespace {

constexpr int kDecodeMinSide = 1920;
constexpr int kLogoMaxSide = 1024;
constexpr qint64 kRemoteCameraFreshMs = 5000;
constexpr quint32 kDefaultColour = 0xFF000000;
constexpr quint32 kPresenterBackground = 0xFF0A0704;

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// The native source kind a studio source type needs.
SourceKind kindFor(SourceType type) {
    switch (type) {
        case SourceType::camera:
        case SourceType::remoteCamera: return SourceKind::camera;
        case SourceType::screen: return SourceKind::screen;
        case SourceType::mediaDeck: return SourceKind::media;
        case SourceType::color: return SourceKind::color;
        default: return SourceKind::overlay;
    }
}

// A drawn frame of a known size as a picture; none when the drawing came out empty.
std::optional<RgbaImage> framed(const QByteArray& rgba, int w, int h) {
    if (rgba.isEmpty()) return std::nullopt;
    return RgbaImage{w, h, rgba};
}

}  // namespace

StudioMirror::StudioMirror(EngineContext& context, QObject* parent) : QObject(parent), ctx_(context) {}

StudioMirror::~StudioMirror() {
    if (pending_) pending_->finish();
}

// --- running one mirroring at a time ---

QFuture<void> StudioMirror::sync() {
    if (!ctx_.core.ready) return done();
    if (running_) {
        again_ = true;
        return pending_->future();
    }
    running_ = true;
    pending_ = std::make_shared<QPromise<void>>();
    pending_->start();
    QFuture<void> finished = pending_->future();
    runOnce();
    return finished;
}

void StudioMirror::runOnce() {
    again_ = false;
    removeGoneSources();
    QFuture<void> sources = mirrorSources();
    if (sources.isFinished()) {
        afterSources();
        return;
    }
    sources.then(this, [this] { afterSources(); }).onFailed(this, [this] { afterSources(); });
}

void StudioMirror::afterSources() {
    mirrorScenes();
    syncOverlayScene();
    setProgrammeAndPreview();
    ensureCamerasForProgram();
    ctx_.notify();
    if (again_) {
        runOnce();
    } else {
        finishRun();
    }
}

void StudioMirror::finishRun() {
    running_ = false;
    const auto promise = std::move(pending_);
    promise->finish();
}

// --- sources ---

void StudioMirror::removeGoneSources() {
    const QList<QString> order = slotOrder_;
    for (const QString& id : order) {
        if (ctx_.studio.source(id)) continue;
        stopCapture(id);
        startingCameras_.remove(id);
        ctx_.native.sourceDestroy(slots_.value(id));
        slots_.remove(id);
        slotTypes_.remove(id);
        slotOrder_.removeAll(id);
        configCache_.remove(id);
        sourceErrors_.remove(id);
        remoteFrames_.remove(id);
        if (deckSource_ == id) deckSource_.reset();
        if (hooks_.sourceRemoved) hooks_.sourceRemoved(id);
    }
}

QFuture<void> StudioMirror::mirrorSources() {
    const QList<SourcePtr> sources = ctx_.studio.sources();
    QSet<QString> present;
    for (const SourcePtr& source : sources) present.insert(source->id);
    for (auto it = sourceErrors_.begin(); it != sourceErrors_.end();) {
        it = present.contains(it.key()) ? std::next(it) : sourceErrors_.erase(it);
    }

    QList<QFuture<void>> waiting;
    for (const SourcePtr& source : sources) {
        int nativeId = slots_.value(source->id, -1);
        if (nativeId < 0) {
            nativeId = ctx_.native.sourceCreate(kindFor(source->type), source->name());
            if (nativeId < 0) {
                setSourceError(source->id, kTooManySources);
                continue;
            }
            if (sourceErrors_.value(source->id) == kTooManySources) clearSourceError(source->id);
            slots_.insert(source->id, nativeId);
            slotTypes_.insert(source->id, source->type);
            slotOrder_.append(source->id);
            if (source->type == SourceType::mediaDeck && !deckSource_) deckSource_ = source->id;
        }
        QFuture<void> configured = configureSource(source, nativeId);
        if (!configured.isFinished()) waiting.append(configured);
    }
    if (waiting.isEmpty()) return done();
    return QtFuture::whenAll(waiting.begin(), waiting.end()).then([](const QList<QFuture<void>>&) {});
}

QString StudioMirror::configKey(const SourceDef& source) const {
    return QString::fromUtf8(QJsonDocument(source.config).toJson(QJsonDocument::Compact)) + QLatin1Char('|') +
           QString::number(ctx_.core.canvasW) + QLatin1Char('|') + QString::number(ctx_.core.canvasH);
}

void StudioMirror::forgetConfig(const QString& sourceId, const QString& key) {
    const auto it = configCache_.constFind(sourceId);
    if (it != configCache_.constEnd() && *it == key) configCache_.remove(sourceId);
}

QFuture<void> StudioMirror::configureSource(const SourcePtr& source, int nativeId) {
    const QString key = configKey(*source);
    const auto cached = configCache_.constFind(source->id);
    if (cached != configCache_.constEnd() && *cached == key) return done();
    // Written before any drawing is awaited, so nothing configures the same thing twice; taken
    // back when the configuration fails.
    configCache_.insert(source->id, key);

    const QString id = source->id;
    const int W = ctx_.core.canvasW;
    const int H = ctx_.core.canvasH;
    const int decodeMax = std::max(W, kDecodeMinSide);
    switch (source->type) {
        case SourceType::camera:
            ctx_.native.sourceSetTransform(nativeId, source->get<bool>(QStringLiteral("mirror"), false));
            if (startingCameras_.contains(id) || runningCaptures_.contains(id)) {
                if (startCamera(source, nativeId)) forgetConfig(id, key);
            }
            return done();
        case SourceType::screen:
            if (runningCaptures_.contains(id) && startScreen(source, nativeId)) forgetConfig(id, key);
            return done();
        case SourceType::mediaDeck:
        case SourceType::remoteCamera:
            return done();
        case SourceType::color:
            ctx_.native.sourceSetColor(
                nativeId, quint32(source->get<qint64>(QStringLiteral("argb"), qint64(kDefaultColour))));
            return done();
        case SourceType::image: {
            const QString path = source->get<QString>(QStringLiteral("path"), QString());
            if (path.isEmpty()) return done();
            return pushWhenDrawn(id, nativeId, key, OverlayRenderer::decodeImageAsync(path, decodeMax), kImageFailed);
        }
        case SourceType::holding: {
            const QFuture<std::optional<RgbaImage>> drawing =
                OverlayRenderer::holdingAsync(source->config.toVariantMap(), W, H, channelLogoPath_.value_or(QString()))
                    .then([W, H](const QByteArray& rgba) { return framed(rgba, W, H); });
            return pushWhenDrawn(id, nativeId, key, drawing, QString());
        }
        case SourceType::lowerThird:
        case SourceType::ticker:
        case SourceType::clock:
            return hooks_.configureGraphic ? hooks_.configureGraphic(source, nativeId) : done();
        case SourceType::logo: {
            QString file = source->get<QString>(QStringLiteral("path"), QString());
            if (file.isEmpty()) file = channelLogoPath_.value_or(QString());
            if (file.isEmpty()) return done();
            return pushWhenDrawn(id, nativeId, key, OverlayRenderer::decodeImageAsync(file, kLogoMaxSide), QString());
        }
        case SourceType::presenter: {
            const QString imagePath = source->get<QString>(QStringLiteral("imagePath"), QString());
            if (imagePath.isEmpty()) {
                const QFuture<std::optional<RgbaImage>> drawing =
                    OverlayRenderer::presenterSlideAsync(source->config.toVariantMap(), W, H)
                        .then([W, H](const QByteArray& rgba) { return framed(rgba, W, H); });
                return pushWhenDrawn(id, nativeId, key, drawing, QString());
            }
            const quint32 background =
                quint32(source->get<qint64>(QStringLiteral("bgArgb"), qint64(kPresenterBackground)));
            const QFuture<std::optional<RgbaImage>> drawing =
                OverlayRenderer::decodeImageAsync(imagePath, decodeMax)
                    .then([W, H, background](const std::optional<RgbaImage>& picture) -> std::optional<RgbaImage> {
                        if (!picture) return std::nullopt;
                        const auto boxed = OverlayRenderer::letterbox(picture->rgba, picture->w, picture->h, W, H,
                                                                      background);
                        if (!boxed) return std::nullopt;
                        return RgbaImage{W, H, *boxed};
                    });
            return pushWhenDrawn(id, nativeId, key, drawing, QString());
        }
    }
    return done();
}

QFuture<void> StudioMirror::pushWhenDrawn(const QString& sourceId, int nativeId, const QString& key,
                                          QFuture<std::optional<RgbaImage>> drawing, const QString& failure) {
    return drawing
        .then([](std::optional<RgbaImage> picture) {
            if (picture) picture = straightened(std::move(*picture));
            return picture;
        })
        .onFailed([] { return std::optional<RgbaImage>(); })
        .then(this, [this, sourceId, nativeId, key, failure](const std::optional<RgbaImage>& picture) {
            if (slotOf(sourceId) != nativeId) return;  // removed meanwhile: the drawing is stale
            if (!picture || !pushPicture(sourceId, nativeId, *picture)) {
                forgetConfig(sourceId, key);
                if (!failure.isEmpty()) setSourceError(sourceId, failure);
                return;
            }
            if (!failure.isEmpty()) clearSourceError(sourceId);
        });
}

RgbaImage StudioMirror::straightened(RgbaImage premultiplied) {
    overlay::premultipliedToStraight(premultiplied.rgba);
    return premultiplied;
}

bool StudioMirror::pushPicture(const QString& sourceId, int nativeId, const RgbaImage& straight) {
    if (slotOf(sourceId) != nativeId) return false;
    return ctx_.native.sourcePushRgba(nativeId, straight.rgba, straight.w, straight.h);
}

std::optional<int> StudioMirror::slotOf(const QString& sourceId) const {
    const auto it = slots_.constFind(sourceId);
    if (it == slots_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<int> StudioMirror::sceneSlotOf(const QString& sceneId) const {
    const auto it = sceneSlots_.constFind(sceneId);
    if (it == sceneSlots_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<int> StudioMirror::deckSlot() const {
    if (!deckSource_) return std::nullopt;
    return slotOf(*deckSource_);
}

void StudioMirror::setSourceError(const QString& sourceId, const QString& text) {
    const auto it = sourceErrors_.constFind(sourceId);
    if (it != sourceErrors_.constEnd() && *it == text) return;
    sourceErrors_.insert(sourceId, text);
    if (text == kTooManySources) {
        const SourcePtr source = ctx_.studio.source(sourceId);
        ctx_.log(QStringLiteral("engine: source \"%1\" not mirrored: every native source is taken")
                     .arg(source ? source->name() : sourceId));
    }
}

void StudioMirror::clearSourceError(const QString& sourceId) { sourceErrors_.remove(sourceId); }

void StudioMirror::setSceneError(const QString& sceneId, const QString& text) {
    const auto it = sceneErrors_.constFind(sceneId);
    if (it != sceneErrors_.constEnd() && *it == text) return;
    sceneErrors_.insert(sceneId, text);
    QString name = sceneId;
    for (const ScenePtr& scene : ctx_.studio.scenes()) {
        if (scene->id == sceneId) name = scene->name();
    }
    ctx_.log(text == kTooManyScenes
                 ? QStringLiteral("engine: scene \"%1\" not mirrored: every native scene is taken").arg(name)
                 : QStringLiteral("engine: scene \"%1\" shows only its first %2 layers").arg(name).arg(kMaxLayers));
}

void StudioMirror::clearSceneError(const QString& sceneId) { sceneErrors_.remove(sceneId); }

// --- captures ---

std::optional<QString> StudioMirror::startCamera(const SourcePtr& source, int nativeId) {
    const QString id = source->id;
    startingCameras_.insert(id);
    const bool started = ctx_.native.cameraStart(nativeId, source->get<int>(QStringLiteral("deviceIndex"), 0),
                                                 source->get<int>(QStringLiteral("width"), 1280),
                                                 source->get<int>(QStringLiteral("height"), 720),
                                                 source->get<int>(QStringLiteral("fps"), 30));
    std::optional<QString> failure;
    if (started) {
        clearSourceError(id);
        runningCaptures_.insert(id);
    } else {
        const QString reason = ctx_.native.captureError();
        failure = reason.isEmpty() ? kCameraFailed : reason;
        setSourceError(id, *failure);
    }
    startingCameras_.remove(id);
    ctx_.notify();
    return failure;
}

std::optional<QString> StudioMirror::startScreen(const SourcePtr& source, int nativeId) {
    const QString id = source->id;
    const bool started = ctx_.native.screenStart(
        nativeId, source->get<int>(QStringLiteral("mode"), 0), source->get<int>(QStringLiteral("index"), 0),
        source->get<qint64>(QStringLiteral("handle"), 0), source->get<int>(QStringLiteral("x"), 0),
        source->get<int>(QStringLiteral("y"), 0), source->get<int>(QStringLiteral("w"), 0),
        source->get<int>(QStringLiteral("h"), 0), source->get<int>(QStringLiteral("fps"), 30),
        source->get<bool>(QStringLiteral("cursor"), true));
    std::optional<QString> failure;
    if (started) {
        clearSourceError(id);
        runningCaptures_.insert(id);
    } else {
        failure = kScreenFailed;
        setSourceError(id, kScreenFailed);
    }
    ctx_.notify();
    return failure;
}

void StudioMirror::stopCapture(const QString& sourceId) {
    const auto slot = slotOf(sourceId);
    if (!slot) return;
    runningCaptures_.remove(sourceId);
    switch (slotTypes_.value(sourceId, SourceType::color)) {
        case SourceType::camera: ctx_.native.cameraStop(*slot); break;
        case SourceType::screen: ctx_.native.screenStop(*slot); break;
        default: break;
    }
}

QFuture<std::optional<QString>> StudioMirror::startSource(const SourcePtr& source) {
    const auto slot = source ? slotOf(source->id) : std::nullopt;
    if (!slot) return QtFuture::makeReadyFuture(std::optional<QString>(kSourceNotReady));
    switch (source->type) {
        case SourceType::camera: return QtFuture::makeReadyFuture(startCamera(source, *slot));
        case SourceType::screen: return QtFuture::makeReadyFuture(startScreen(source, *slot));
        default: return QtFuture::makeReadyFuture(std::optional<QString>());
    }
}

void StudioMirror::stopSource(const SourcePtr& source) {
    if (source) stopCapture(source->id);
}

QFuture<void> StudioMirror::switchCamera(const SourcePtr& source) {
    if (!source || !slotOf(source->id)) return done();
    const int count = int(ctx_.native.cameras().size());
    if (count < 2) return done();
    const int next = (source->get<int>(QStringLiteral("deviceIndex"), 0) + 1) % count;
    ctx_.studio.editSource(source, [next](SourceDef& def) { def.config.insert(QStringLiteral("deviceIndex"), next); });
    if (const auto slot = slotOf(source->id)) startCamera(source, *slot);
    return done();
}

bool StudioMirror::isSourceRunning(const SourcePtr& source) const {
    if (!source) return false;
    if (source->type == SourceType::remoteCamera) {
        const auto it = remoteFrames_.constFind(source->id);
        return it != remoteFrames_.constEnd() && ctx_.clock.elapsedMs() - *it < kRemoteCameraFreshMs;
    }
    return runningCaptures_.contains(source->id);
}

void StudioMirror::markRemoteCameraFrame(const QString& sourceId) {
    remoteFrames_.insert(sourceId, ctx_.clock.elapsedMs());
}

void StudioMirror::ensureCamerasForProgram() {
    QList<QString> wanted;
    for (const ScenePtr& scene : {ctx_.studio.programScene(), ctx_.studio.previewScene()}) {
        if (!scene) continue;
        for (const LayerDef& layer : scene->layers) {
            if (!layer.visible || wanted.contains(layer.source)) continue;
            const SourcePtr source = ctx_.studio.source(layer.source);
            if (source && source->type == SourceType::camera) wanted.append(layer.source);
        }
    }
    for (const QString& id : wanted) {
        if (runningCaptures_.contains(id) || startingCameras_.contains(id)) continue;
        if (const auto slot = slotOf(id)) startCamera(ctx_.studio.source(id), *slot);
    }
}

// --- scenes ---

void StudioMirror::mirrorScenes() {
    const QList<ScenePtr> scenes = ctx_.studio.scenes();
    QSet<QString> present;
    for (const ScenePtr& scene : scenes) present.insert(scene->id);
    for (auto it = sceneSlots_.begin(); it != sceneSlots_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        ctx_.native.sceneDestroy(it.value());
        it = sceneSlots_.erase(it);
    }
    for (auto it = sceneErrors_.begin(); it != sceneErrors_.end();) {
        it = present.contains(it.key()) ? std::next(it) : sceneErrors_.erase(it);
    }

    for (const ScenePtr& scene : scenes) {
        int nativeScene = sceneSlots_.value(scene->id, -1);
        if (nativeScene < 0) {
            nativeScene = ctx_.native.sceneCreate(scene->name());
            if (nativeScene < 0) {
                setSceneError(scene->id, kTooManyScenes);
                continue;
            }
            sceneSlots_.insert(scene->id, nativeScene);
        }
        rebuildScene(*scene, nativeScene);
    }
}

void StudioMirror::rebuildScene(const SceneDef& scene, int nativeScene) {
    ctx_.native.sceneClear(nativeScene);
    ctx_.native.sceneSetBackground(nativeScene, quint32(scene.background));
    bool layersLeftOut = false;
    for (const LayerDef& layer : scene.layers) {
        const auto slot = slotOf(layer.source);
        if (!slot) continue;
        const auto fit = LayerFit(std::clamp(layer.fit, 0, 2));
        const int id = ctx_.native.sceneAddLayer(nativeScene, *slot, fit, layer.x, layer.y, layer.w, layer.h,
                                                 layer.opacity);
        if (id < 0) {
            layersLeftOut = true;
            continue;
        }
        ctx_.native.layerSetVisible(nativeScene, id, layer.visible);
        if (layer.radius > 0) ctx_.native.layerSetRadius(nativeScene, id, layer.radius);
        if (layer.cropL > 0 || layer.cropT > 0 || layer.cropR > 0 || layer.cropB > 0) {
            ctx_.native.layerSetCrop(nativeScene, id, layer.cropL, layer.cropT, layer.cropR, layer.cropB);
        }
    }
    if (layersLeftOut) {
        setSceneError(scene.id, kTooManyLayers);
    } else {
        clearSceneError(scene.id);
    }
}

void StudioMirror::setProgrammeAndPreview() {
    const ScenePtr programme = ctx_.studio.programScene();
    if (!programme) {
        shownProgramme_.reset();
        ctx_.native.programSet(-1, Transition::cut, 0);
    } else if (programme->id != shownProgramme_) {
        if (const auto slot = sceneSlotOf(programme->id)) {
            shownProgramme_ = programme->id;
            ctx_.native.programSet(*slot, Transition::cut, 0);
        }
    }
    const ScenePtr preview = ctx_.studio.previewScene();
    const auto previewSlot = preview ? sceneSlotOf(preview->id) : std::nullopt;
    ctx_.native.previewSet(previewSlot.value_or(-1));
}

// --- the overlay scene ---

void StudioMirror::syncOverlayScene() {
    ctx_.native.sceneClear(kOverlayScene);
    overlayLayers_.clear();
    const QString prefix = QString::number(kOverlayScene) + QLatin1Char(':');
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
    if (ctx_.deck.bumperVideo && deck) {
        const int layer = ctx_.native.sceneAddLayer(kOverlayScene, *deck, LayerFit::contain, 0, 0, 1, 1, 1);
        if (layer >= 0) bumperLayer_ = layer;
    }
}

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
    if (head && head->nativeSource >= 0 && rect->x > 0) {
        const int headLayer = ctx_.native.sceneAddLayer(targetScene, head->nativeSource, LayerFit::stretch, 0, rect->y,
                                                        rect->x, rect->h, rect->opacity);
        if (headLayer >= 0) tickerHeadLayers_.insert(headKey, headLayer);
    }
}
