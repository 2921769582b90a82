// Canvas, sources, scenes, layers, programme, monitors and statistics.
#include "hollin_bindings/hollin.h"

#include "hollin_bindings/hollin_library.h"
#include "hollin_bindings/hollin_text.h"

#include <algorithm>

namespace {

// Used for byte buffers only. monitorGrab compares counts of uint32_t pixels and needs no factor.
constexpr int kBytesPerPixel = 4;
constexpr int kStrideFromWidth = 0;  // the core takes width × 4
constexpr int kRgbaOrder = 0;        // R, G, B, A (1 would be B, G, R, A)
constexpr int64_t kTimestampNow = 0;
constexpr int kScrollLoops = 1;
constexpr int kNoRotation = 0;
// Answered by monitorGrab itself when the buffer is too small, without calling the core.
constexpr int kGrabRefused = -1;

// width × height as a 64-bit count (a negative size counts as 0).
int64_t cellCount(int width, int height) {
    // Both sides are widened before the multiplication: 65536 × 65536 is 4294967296, which a
    // 32-bit int cannot hold. Each side is clamped separately, because two negative sides would
    // otherwise multiply to a positive count.
    return static_cast<int64_t>(std::max(width, 0)) * static_cast<int64_t>(std::max(height, 0));
}

}  // namespace

// The core's status 0 becomes true and any other value false, so the caller does not learn which
// failure it was. sourcePushRgba and programSet reduce their status in the same way.
bool Hollin::videoConfigure(int width, int height, int fps) {
    return callExport<HollinExportId::qmx_video_configure>(width, height, fps) == 0;
}

// Nothing is cached here: each of these calls asks the core again.
int Hollin::videoWidth() { return callExport<HollinExportId::qmx_video_width>(); }
int Hollin::videoHeight() { return callExport<HollinExportId::qmx_video_height>(); }
int Hollin::videoFps() { return callExport<HollinExportId::qmx_video_fps>(); }

// The name goes through textToCore, so an embedded NUL shortens it instead of refusing the call as
// pathToCore does for paths. The bytes are held in a local because the export receives a pointer
// into them.
int Hollin::sourceCreate(SourceKind kind, const QString& name) {
    const QByteArray utf8 = textToCore(name);
    return callExport<HollinExportId::qmx_source_create>(corePosition(kind), utf8.constData());
}

void Hollin::sourceDestroy(int source) { callExport<HollinExportId::qmx_source_destroy>(source); }
int Hollin::sourceWidth(int source) { return callExport<HollinExportId::qmx_source_width>(source); }
int Hollin::sourceHeight(int source) { return callExport<HollinExportId::qmx_source_height>(source); }

// Pushes one tightly packed frame, rows without padding. A 1920 × 1080 frame needs 1920 × 1080 × 4
// = 8294400 bytes. A longer buffer is accepted and its extra bytes are ignored. False means either
// a short buffer, found before the core is called, or a non-zero status from the core.
bool Hollin::sourcePushRgba(int source, const QByteArray& rgba, int width, int height) {
    // The core reads width × height × 4 bytes; a shorter buffer would be read past its end.
    if (static_cast<int64_t>(rgba.size()) < cellCount(width, height) * kBytesPerPixel) {
        return false;
    }
    // The core copies the pixels before it returns, so the caller's bytes go as they are.
    const auto* pixels = reinterpret_cast<const uint8_t*>(rgba.constData());
    return callExport<HollinExportId::qmx_source_push_rgba>(source, pixels, width, height, kStrideFromWidth,
                                                    kRgbaOrder, kTimestampNow) == 0;
}

void Hollin::sourceSetColor(int source, uint32_t argb) {
    callExport<HollinExportId::qmx_source_set_color>(source, argb);
}

// The speed is narrowed to float for the export, and looping is requested on each call.
void Hollin::sourceSetScroll(int source, double pixelsPerSecond) {
    callExport<HollinExportId::qmx_source_set_scroll>(source, static_cast<float>(pixelsPerSecond), kScrollLoops);
}

// The export sets rotation and mirroring together, so each call also sends "no rotation" along
// with the mirror flag.
void Hollin::sourceSetTransform(int source, bool mirror) {
    callExport<HollinExportId::qmx_source_set_transform>(source, kNoRotation, mirror ? 1 : 0);
}

int Hollin::sceneCreate(const QString& name) {
    const QByteArray utf8 = textToCore(name);
    return callExport<HollinExportId::qmx_scene_create>(utf8.constData());
}

void Hollin::sceneDestroy(int scene) { callExport<HollinExportId::qmx_scene_destroy>(scene); }
void Hollin::sceneClear(int scene) { callExport<HollinExportId::qmx_scene_clear>(scene); }

void Hollin::sceneSetBackground(int scene, uint32_t rgb) {
    callExport<HollinExportId::qmx_scene_set_background>(scene, rgb);
}

// Callers work in double and the export in float, so the rectangle and opacity lose precision
// here. The fit is translated by corePosition, and the core's answer is returned unchanged.
int Hollin::sceneAddLayer(int scene, int source, LayerFit fit, double x, double y, double w, double h,
                          double opacity) {
    // The export takes the fit last, after the rectangle and the opacity.
    return callExport<HollinExportId::qmx_scene_add_layer>(scene, source, static_cast<float>(x), static_cast<float>(y),
                                                   static_cast<float>(w), static_cast<float>(h),
                                                   static_cast<float>(opacity), corePosition(fit));
}

void Hollin::layerRemove(int scene, int layer) { callExport<HollinExportId::qmx_layer_remove>(scene, layer); }

void Hollin::layerSetCrop(int scene, int layer, double left, double top, double right, double bottom) {
    callExport<HollinExportId::qmx_layer_set_crop>(scene, layer, static_cast<float>(left), static_cast<float>(top),
                                           static_cast<float>(right), static_cast<float>(bottom));
}

void Hollin::layerSetRadius(int scene, int layer, double radius) {
    callExport<HollinExportId::qmx_layer_set_radius>(scene, layer, static_cast<float>(radius));
}

void Hollin::layerSetVisible(int scene, int layer, bool visible) {
    callExport<HollinExportId::qmx_layer_set_visible>(scene, layer, visible ? 1 : 0);
}

// The transition is translated by corePosition, as the source kind and the layer fit are, so the
// enum's own numbering is not passed directly.
bool Hollin::programSet(int scene, Transition transition, int durationMs) {
    return callExport<HollinExportId::qmx_program_set>(scene, corePosition(transition), durationMs) == 0;
}

void Hollin::previewSet(int scene) { callExport<HollinExportId::qmx_preview_set>(scene); }

// The buffer belongs to the caller and must stay valid until the call returns. Its size is counted
// in pixels, not bytes: a 1280 × 720 grab needs 921600 elements.
int Hollin::monitorGrab(int target, std::span<uint32_t> pixels, int width, int height, int source) {
    // The core writes width × height pixels into the caller's buffer.
    if (static_cast<int64_t>(pixels.size()) < cellCount(width, height)) {
        // The buffer is left untouched in this case.
        return kGrabRefused;
    }
    // The export takes the source second, before the buffer and its size.
    return callExport<HollinExportId::qmx_monitor_grab>(target, source, pixels.data(), width, height);
}

// Each figure is fetched by a separate call, so values read one after another need not describe
// the same moment.
double Hollin::compositorMs() { return callExport<HollinExportId::qmx_stats_compositor_ms>(); }
double Hollin::encoderLoad() { return callExport<HollinExportId::qmx_stats_encoder_load>(); }
double Hollin::outputFps() { return callExport<HollinExportId::qmx_stats_fps>(); }
int Hollin::framesDropped() { return callExport<HollinExportId::qmx_stats_frames_dropped>(); }
