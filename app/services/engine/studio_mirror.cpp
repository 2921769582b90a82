/*
 * Brings the native core in line with the studio model, one run at a time. A run drops the sources
 * that are gone, creates and configures the rest, waits for their drawings, then rebuilds the
 * scenes and sets programme and preview. That order matters, because layers refer to native source
 * ids and programme and preview to native scene ids. The slot maps tie studio ids to native ids,
 * and the configuration cache keeps unchanged sources from being configured again. Requests made
 * during a run share its future and cause another pass before it completes.
 */
#include "services/engine/studio_mirror.h"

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

// Whether any pixel is not fully opaque (an opaque picture reads the same either way).
bool hasTranslucentPixels(const QByteArray& rgba) {
    const auto* p = reinterpret_cast<const uchar*>(rgba.constData());
    // Bytes after the last whole pixel are ignored. Alpha is the fourth byte of each pixel, so the
    // loop reads offsets 3, 7, 11 and so on.
    const qsizetype size = rgba.size() - rgba.size() % 4;
    for (qsizetype i = 3; i < size; i += 4) {
        if (p[i] != 255) return true;
    }
    return false;
}

}  // namespace

StudioMirror::StudioMirror(EngineContext& context, QObject* parent) : QObject(parent), ctx_(context) {}

StudioMirror::~StudioMirror() {
    // Callers may still hold the future of an unfinished run. Finishing it ends their wait
    // normally, whereas destroying the promise unfinished would cancel the future.
    if (pending_) pending_->finish();
}

// --- running one mirroring at a time ---

QFuture<void> StudioMirror::sync() {
    // The returned future is already finished although nothing was mirrored, so a caller that
    // needs a native id must still look it up afterwards.
    if (!ctx_.core.ready) return done();
    if (running_) {
        // The current pass may already be past the changed part of the model, so it is not relied
        // on; a further pass runs before the shared future finishes.
        again_ = true;
        return pending_->future();
    }
    running_ = true;
    pending_ = std::make_shared<QPromise<void>>();
    pending_->start();
    // Taken before the run starts, because a run with nothing to wait for ends inside runOnce, and
    // finishRun then leaves pending_ empty.
    QFuture<void> finished = pending_->future();
    runOnce();
    return finished;
}

void StudioMirror::runOnce() {
    // Cleared before the model is read, so a request that arrives later in this pass is kept for
    // the next one.
    again_ = false;
    removeGoneSources();
    QFuture<void> sources = mirrorSources();
    if (sources.isFinished()) {
        afterSources();
        return;
    }
    // A failed source must not stop the run: without the failure branch running_ would stay set,
    // and later calls to sync would only wait on a future that never finishes.
    sources.then(this, [this] { afterSources(); }).onFailed(this, [this] { afterSources(); });
}

void StudioMirror::afterSources() {
    mirrorScenes();
    syncOverlayScene();
    setProgrammeAndPreview();
    ensureCamerasForProgram();
    ctx_.notify();
    // Checked after the notification, so a sync requested while listeners react to it is still
    // served by this run. The promise stays the same across passes and is finished only after the
    // last one.
    if (again_) {
        runOnce();
    } else {
        finishRun();
    }
}

void StudioMirror::finishRun() {
    // The state is reset and the promise moved out before it is finished, since finishing can run
    // continuations at once. One that calls sync then starts a fresh run with its own promise
    // instead of joining the one that is ending.
    running_ = false;
    const auto promise = std::move(pending_);
    promise->finish();
}

// --- sources ---

void StudioMirror::removeGoneSources() {
    // The loop removes entries from slotOrder_, so it walks a copy.
    const QList<QString> order = slotOrder_;
    for (const QString& id : order) {
        if (ctx_.studio.source(id)) continue;
        // The capture is stopped while the source's slot and recorded type are still in the maps,
        // and before its native source is destroyed.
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
    // A source that never got a native slot is not in slotOrder_, so removeGoneSources cannot drop
    // its error; it is dropped here.
    for (auto it = sourceErrors_.begin(); it != sourceErrors_.end();) {
        it = present.contains(it.key()) ? std::next(it) : sourceErrors_.erase(it);
    }

    QList<QFuture<void>> waiting;
    for (const SourcePtr& source : sources) {
        int nativeId = slots_.value(source->id, -1);
        if (nativeId < 0) {
            nativeId = ctx_.native.sourceCreate(kindFor(source->type), source->name());
            if (nativeId < 0) {
                // No slot is stored, so creation is tried again at each mirroring and succeeds
                // once another source has given up its native one.
                setSourceError(source->id, kTooManySources);
                continue;
            }
            // Only the error about missing room is cleared, because having a slot says nothing
            // about other failures.
            if (sourceErrors_.value(source->id) == kTooManySources) clearSourceError(source->id);
            slots_.insert(source->id, nativeId);
            slotTypes_.insert(source->id, source->type);
            slotOrder_.append(source->id);
            // Further video-file sources get native sources of their own, but pictureSlotOf points
            // their layers to this first one.
            if (source->type == SourceType::mediaDeck && !deckSource_) deckSource_ = source->id;
        }
        QFuture<void> configured = configureSource(source, nativeId);
        if (!configured.isFinished()) waiting.append(configured);
    }
    if (waiting.isEmpty()) return done();
    // whenAll completes once every future has ended, failed ones included, so one failed drawing
    // neither cuts the wait short nor fails the whole.
    return QtFuture::whenAll(waiting.begin(), waiting.end()).then([](const QList<QFuture<void>>&) {});
}

// Gives text such as {"mirror":true}|1920|1080. The canvas size is part of it because drawn
// pictures are made to that size, so a resize configures every source again. The channel logo path
// is not part of it: after that changes, holding and logo sources with unchanged settings are
// redrawn only once the cache is cleared.
QString StudioMirror::configKey(const SourceDef& source) const {
    return QString::fromUtf8(QJsonDocument(source.config).toJson(QJsonDocument::Compact)) + QLatin1Char('|') +
           QString::number(ctx_.core.canvasW) + QLatin1Char('|') + QString::number(ctx_.core.canvasH);
}

// Removes the entry only if it still holds the given key. If settings A are replaced by B while A
// is being drawn, a late failure of A must leave the entry for B alone.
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
    // Canvas width can raise the decoding limit but not lower it: a 1280 wide canvas gives 1920, a
    // 3840 wide one gives 3840.
    const int decodeMax = std::max(W, kDecodeMinSide);
    switch (source->type) {
        case SourceType::camera:
            ctx_.native.sourceSetTransform(nativeId, source->get<bool>(QStringLiteral("mirror"), false));
            // A camera that is neither running nor starting is not started here; that is left to
            // ensureCamerasForProgram or startSource. A value returned by startCamera is a problem
            // text, so the key is forgotten and the next mirroring tries again.
            if (startingCameras_.contains(id) || runningCaptures_.contains(id)) {
                if (startCamera(source, nativeId)) forgetConfig(id, key);
            }
            return done();
        case SourceType::screen:
            // The start is attempted only for a capture that already runs, so new settings reach
            // it without an idle screen source beginning to capture.
            if (runningCaptures_.contains(id) && startScreen(source, nativeId)) forgetConfig(id, key);
            return done();
        case SourceType::mediaDeck:
        case SourceType::remoteCamera:
            return done();
        case SourceType::color:
            // Read as a 64-bit number because an opaque colour does not fit a signed 32-bit one:
            // 0xFF000000 is 4278190080, above the limit of 2147483647.
            ctx_.native.sourceSetColor(
                nativeId, quint32(source->get<qint64>(QStringLiteral("argb"), qint64(kDefaultColour))));
            return done();
        case SourceType::image: {
            const QString path = source->get<QString>(QStringLiteral("path"), QString());
            // With no file chosen there is nothing to retry, so the key stays cached; choosing a
            // file changes the settings and with them the key.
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
            // The run waits for the hook's future like any other drawing. Without a hook the key
            // stays cached, so a hook set later needs the cache cleared to draw sources whose
            // settings have not changed.
            return hooks_.configureGraphic ? hooks_.configureGraphic(source, nativeId) : done();
        case SourceType::logo: {
            QString file = source->get<QString>(QStringLiteral("path"), QString());
            // The source's own file wins, and the channel logo is only the fallback.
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
                        // A failed decode and a failed letterbox both end as no picture, which
                        // pushWhenDrawn treats as a failure to be tried again.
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

// Carries a drawing to the core in three steps: straighten its alpha, turn an exception into no
// picture, then push it. The first two are not tied to this object's thread; the last is, because
// it touches the slot, cache and error maps. An empty failure text means a failed drawing is
// retried at the next mirroring without showing an error.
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
                // The key was cached before drawing began; left in place, it would make the next
                // mirroring skip this source.
                forgetConfig(sourceId, key);
                if (!failure.isEmpty()) setSourceError(sourceId, failure);
                return;
            }
            if (!failure.isEmpty()) clearSourceError(sourceId);
        });
}

RgbaImage StudioMirror::straightened(RgbaImage premultiplied) {
    // Checked first so that an opaque picture shared with its drawing is not copied.
    if (hasTranslucentPixels(premultiplied.rgba)) overlay::premultipliedToStraight(premultiplied.rgba);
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

std::optional<int> StudioMirror::pictureSlotOf(const QString& sourceId) const {
    // If the first video-file source has slot 3 and a second has slot 5, both give 3 here, while
    // slotOf still gives 5 for the second.
    if (deckSource_ && slotTypes_.value(sourceId) == SourceType::mediaDeck) return deckSlot();
    return slotOf(sourceId);
}

std::optional<int> StudioMirror::deckSlot() const {
    if (!deckSource_) return std::nullopt;
    return slotOf(*deckSource_);
}

void StudioMirror::setSourceError(const QString& sourceId, const QString& text) {
    const auto it = sourceErrors_.constFind(sourceId);
    // Each mirroring can report the same problem again; stopping here keeps the log to one line
    // per change.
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
        // Scenes that are gone are destroyed before new ones are created, so replacing a scene
        // works even when every native scene is in use.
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
        // Scenes are rebuilt at every mirroring, changed or not, because a layer's source may have
        // gained or lost its native slot since the last one.
        rebuildScene(*scene, nativeScene);
    }
}

void StudioMirror::rebuildScene(const SceneDef& scene, int nativeScene) {
    ctx_.native.sceneClear(nativeScene);
    ctx_.native.sceneSetBackground(nativeScene, quint32(scene.background));
    bool layersLeftOut = false;
    for (const LayerDef& layer : scene.layers) {
        const auto slot = pictureSlotOf(layer.source);
        // A layer whose source has no native slot is passed over without counting as left out; it
        // appears at a later mirroring once the source has one.
        if (!slot) continue;
        const auto fit = LayerFit(std::clamp(layer.fit, 0, 2));
        const int id = ctx_.native.sceneAddLayer(nativeScene, *slot, fit, layer.x, layer.y, layer.w, layer.h,
                                                 layer.opacity);
        if (id < 0) {
            layersLeftOut = true;
            continue;
        }
        // Hidden layers are added too and then hidden, so they also take up room among the scene's
        // native layers.
        ctx_.native.layerSetVisible(nativeScene, id, layer.visible);
        // Radius and crop are set only when positive; this relies on a newly added layer starting
        // with neither.
        if (layer.radius > 0) ctx_.native.layerSetRadius(nativeScene, id, layer.radius);
        if (layer.cropL > 0 || layer.cropT > 0 || layer.cropR > 0 || layer.cropB > 0) {
            ctx_.native.layerSetCrop(nativeScene, id, layer.cropL, layer.cropT, layer.cropR, layer.cropB);
        }
    }
    if (layersLeftOut) {
        setSceneError(scene.id, kTooManyLayers);
    } else {
        // This point is reached only with a native scene in hand, so it also clears an earlier
        // error about too many scenes.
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
    // Set at every mirroring, with -1 both for an empty preview and for a preview scene that has
    // no native slot yet.
    ctx_.native.previewSet(previewSlot.value_or(-1));
}
