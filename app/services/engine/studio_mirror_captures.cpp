// The captures of the studio mirroring: starting and stopping cameras and screen captures, the
// cameras that programme and preview need, and phone cameras that run while pictures arrive.
#include "services/engine/studio_mirror.h"

#include "services/engine/capture_checks.h"
#include "services/engine/clock.h"
#include "services/engine/native_core.h"
#include "services/store/studio_library.h"

#include <QFuture>

namespace {

// A remote camera counts as running while its last picture is younger than this; the comparison is
// strict, so 4999 ms still counts and 5000 ms does not.
constexpr qint64 kRemoteCameraFreshMs = 5000;

}  // namespace

// Returns none when the camera started, otherwise the reason, which is also stored as the source's
// error. `source` must not be null, and `nativeId` is the slot the picture goes to. Missing
// settings fall back to device 0 at 1280x720 and 30 frames a second.
std::optional<QString> StudioMirror::startCamera(const SourcePtr& source, int nativeId) {
    const QString id = source->id;
    // Marks the camera as on its way, so that ensureCamerasForProgram passes over it if it runs
    // before the native start has returned.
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
        // The native text is preferred as the more precise reason; when it is empty, kCameraFailed
        // takes its place.
        const QString reason = ctx_.native.captureError();
        failure = reason.isEmpty() ? kCameraFailed : reason;
        setSourceError(id, *failure);
    }
    // Cleared before notify(), so whoever reacts to the notice finds the start settled: the id no
    // longer counts as starting and its error or running mark is already in place.
    startingCameras_.remove(id);
    ctx_.notify();
    return failure;
}

// Why the stored window or region cannot be captured as chosen, none when it can.
std::optional<QString> StudioMirror::screenChoiceProblem(const SourceDef& source) {
    // Only modes 1 (a window) and 2 (a region) are checked; any other mode passes as it is.
    const int mode = source.get<int>(QStringLiteral("mode"), 0);
    if (mode == 1) {
        const auto window = capture::matchingWindow(ctx_.native.windows(), source.get<qint64>(QStringLiteral("handle"), 0),
                                                    source.get<QString>(capture::kWindowTitleKey, QString()));
        if (!window) return capture::kWindowChanged;
    } else if (mode == 2) {
        const QStringList displays = ctx_.native.displays();
        const int index = source.get<int>(QStringLiteral("index"), 0);
        // An index outside the list, or a display whose size cannot be told, leaves `size` empty
        // and the region unchecked. With two displays, index 2 returns no problem here, and the
        // outcome is left to screenStart.
        const auto size = index >= 0 && index < displays.size() ? capture::displaySize(displays[index]) : std::nullopt;
        if (size && !capture::regionFits(source.get<int>(QStringLiteral("x"), 0), source.get<int>(QStringLiteral("y"), 0),
                                         source.get<int>(QStringLiteral("w"), 0), source.get<int>(QStringLiteral("h"), 0),
                                         *size))
            return capture::kRegionOutside;
    }
    return std::nullopt;
}

// Returns none on success, otherwise the reason. The stored choice is checked first, so a window
// that no longer matches or a region that does not fit is reported in its own words and
// screenStart is not called.
std::optional<QString> StudioMirror::startScreen(const SourcePtr& source, int nativeId) {
    const QString id = source->id;
    if (const auto problem = screenChoiceProblem(*source)) {
        setSourceError(id, *problem);
        ctx_.notify();
        return problem;
    }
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

// Works from the id alone: the type comes from slotTypes_, not from the studio's source. An id
// without a slot is left alone, and one without a recorded type falls back to colour, for which
// there is no capture to stop.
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

// The work is done before this returns, so the future is already finished. A null source or one
// without a slot gives kSourceNotReady; types other than camera and screen have nothing to start
// and count as success.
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

// Moves the source to the next camera in the list and wraps at the end: with two cameras, index 1
// becomes (1 + 1) % 2 = 0. With fewer than two cameras the configuration stays untouched.
QFuture<void> StudioMirror::switchCamera(const SourcePtr& source) {
    if (!source || !slotOf(source->id)) return QtFuture::makeReadyFuture();
    const int count = int(ctx_.native.cameras().size());
    if (count < 2) return QtFuture::makeReadyFuture();
    const int next = (source->get<int>(QStringLiteral("deviceIndex"), 0) + 1) % count;
    ctx_.studio.editSource(source, [next](SourceDef& def) { def.config.insert(QStringLiteral("deviceIndex"), next); });
    // startCamera reads deviceIndex from the source, so the edit has to come first. Its result is
    // not passed on; a failure shows through the source's error.
    if (const auto slot = slotOf(source->id)) startCamera(source, *slot);
    return QtFuture::makeReadyFuture();
}

bool StudioMirror::isSourceRunning(const SourcePtr& source) const {
    if (!source) return false;
    // Remote cameras are not started by startSource, so their state is judged by the age of the
    // last picture; one that never sent any is not running.
    if (source->type == SourceType::remoteCamera) {
        const auto it = remoteFrames_.constFind(source->id);
        return it != remoteFrames_.constEnd() && ctx_.clock.elapsedMs() - *it < kRemoteCameraFreshMs;
    }
    return runningCaptures_.contains(source->id);
}

void StudioMirror::markRemoteCameraFrame(const QString& sourceId) {
    remoteFrames_.insert(sourceId, ctx_.clock.elapsedMs());
}

// Starts the cameras that visible layers of programme or preview use; it stops none. The ids are
// gathered first, which keeps the walk over the scenes apart from startCamera and the notices it
// sends.
void StudioMirror::ensureCamerasForProgram() {
    QList<QString> wanted;
    for (const ScenePtr& scene : {ctx_.studio.programScene(), ctx_.studio.previewScene()}) {
        if (!scene) continue;
        for (const LayerDef& layer : scene->layers) {
            // A camera used in several layers, or in both scenes, is listed once.
            if (!layer.visible || wanted.contains(layer.source)) continue;
            const SourcePtr source = ctx_.studio.source(layer.source);
            if (source && source->type == SourceType::camera) wanted.append(layer.source);
        }
    }
    for (const QString& id : wanted) {
        // A running camera is left as it is, since another start would ask the native side to open
        // it again.
        if (runningCaptures_.contains(id) || startingCameras_.contains(id)) continue;
        if (const auto slot = slotOf(id)) startCamera(ctx_.studio.source(id), *slot);
    }
}
