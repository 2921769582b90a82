// The 32 source slots and their C interface: creation, pushes of RGBA and 4:2:0 YUV
// pictures, colour fills, turning, mirroring and scrolling settings.
#include "video/video_source.h"

#include <cstring>

#include "core/core.h"
#include "hollin.h"
#include "video/compositor.h"
#include "video/pixel_convert.h"
#include "video/source_turn.h"
#include "video/video_clock.h"
#include "video/video_scene.h"

namespace {

// Process lifetime: never destroyed, so the compositor and feeder threads that may still run
// while the process ends never meet freed pictures.
VideoSource (&gSources)[kVideoSourceCount] = *new VideoSource[1][kVideoSourceCount];

size_t pictureBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }

// Sets the new size and counts the picture. Call with the source's lock held.
void storePictureLocked(VideoSource& s, int width, int height, int64_t tsUs) {
    s.width.store(width, std::memory_order_relaxed);
    s.height.store(height, std::memory_order_relaxed);
    s.lastPictureUs.store(tsUs >= 1 ? tsUs : core_now_us(), std::memory_order_relaxed);
    s.pictures.fetch_add(1, std::memory_order_relaxed);
    ++s.storeCount;
    s.uniform = false;
}

// Makes the picture a small fill of one colour (0xAARRGGBB), replacing any pushed picture: opaque
// only when its own alpha is, and marked uniform so that layers draw it as a fill. False when
// there is no memory for it. Call with the source's lock held.
bool fillColourLocked(VideoSource& s, uint32_t argb) {
    if (!s.pixels.reserve(pictureBytes(kColourFillWidth, kColourFillHeight))) return false;
    uint8_t* px = s.pixels.data();
    for (int i = 0; i < kColourFillWidth * kColourFillHeight; ++i) {
        px[i * 4 + 0] = static_cast<uint8_t>(argb >> 16);
        px[i * 4 + 1] = static_cast<uint8_t>(argb >> 8);
        px[i * 4 + 2] = static_cast<uint8_t>(argb);
        px[i * 4 + 3] = static_cast<uint8_t>(argb >> 24);
    }
    storePictureLocked(s, kColourFillWidth, kColourFillHeight, 0);
    s.opaque = (argb >> 24) == 0xFFu;
    s.uniform = true;
    return true;
}

// Frees the slot's buffers and clears it. Call with the source's lock held.
void clearSlotLocked(VideoSource& s) {
    s.active.store(false);
    s.pixels.release();
    s.scratch.release();
    s.width.store(0, std::memory_order_relaxed);
    s.height.store(0, std::memory_order_relaxed);
    s.opaque = false;
    s.uniform = false;
}

void destroySlot(int id) {
    VideoSource& s = gSources[id];
    video_scenes_drop_source(id);  // takes and releases the scene lock first
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.active.load()) return;
    clearSlotLocked(s);
}

int pushYuv(int id, const YuvPicture& picture, int64_t tsUs) {
    VideoSource* s = video_source_used(id);
    if (!s || !picture.luma || !picture.chroma0 || picture.width < 2 || picture.height < 2) return -1;
    if (picture.layout == ChromaLayout::I420 && !picture.chroma1) return -1;
    const size_t bytes = pictureBytes(picture.width, picture.height);

    // Take the scratch buffer out of the slot: the conversion runs without the lock and owns
    // its buffer, so neither a destroy nor another push of this source can touch it meanwhile.
    PixelBuffer converted;
    uint64_t creation = 0;
    uint64_t storesBefore = 0;
    int rotationDeg = 0;
    bool mirror = false;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        if (!s->active.load()) return -1;
        converted.swap(s->scratch);
        if (!converted.reserve(bytes)) {
            converted.swap(s->scratch);
            return -1;
        }
        creation = s->creationCount;
        storesBefore = s->storeCount;
        rotationDeg = s->rotationDeg.load(std::memory_order_relaxed);
        mirror = s->mirror.load(std::memory_order_relaxed);
    }

    yuv_to_rgba(picture, converted.data());

    std::lock_guard<std::mutex> guard(s->lock);
    // A destroyed or re-created slot, or a picture stored by another push in between: this
    // push lost the race and stores nothing.
    if (!s->active.load() || s->creationCount != creation || s->storeCount != storesBefore) return -1;
    int width = picture.width;
    int height = picture.height;
    if (rotationDeg == 0 && !mirror) {
        // The converted buffer becomes the picture; the old picture becomes the scratch buffer.
        s->pixels.swap(converted);
        if (!s->scratch.data()) s->scratch.swap(converted);
    } else {
        source_turn_size(picture.width, picture.height, rotationDeg, width, height);
        if (!s->pixels.reserve(bytes)) {
            if (!s->scratch.data()) s->scratch.swap(converted);
            return -1;
        }
        source_turn_copy(converted.data(), picture.width, picture.height, rotationDeg, mirror, s->pixels.data());
        if (!s->scratch.data()) s->scratch.swap(converted);
    }
    s->opaque = true;
    storePictureLocked(*s, width, height, tsUs);
    return 0;
}

}  // namespace

VideoSource* video_source_slot(int id) {
    if (id < 0 || id >= kVideoSourceCount) return nullptr;
    return &gSources[id];
}

VideoSource* video_source_used(int id) {
    VideoSource* s = video_source_slot(id);
    return s && s->active.load() ? s : nullptr;
}

void video_sources_reset() {
    for (VideoSource& s : gSources) {
        std::lock_guard<std::mutex> guard(s.lock);
        clearSlotLocked(s);
    }
}

void video_sources_destroy_all() {
    for (int id = 0; id < kVideoSourceCount; ++id) {
        if (gSources[id].active.load()) destroySlot(id);
    }
}

extern "C" {

QMX_API int qmx_source_create(int kind, const char* name) {
    if (!video_compositor_started()) return -1;
    for (int id = 0; id < kVideoSourceCount; ++id) {
        VideoSource& s = gSources[id];
        std::unique_lock<std::mutex> guard(s.lock);
        if (s.active.load()) continue;
        clearSlotLocked(s);
        ++s.creationCount;
        s.kind.store(kind);
        core_copy_text(s.name, sizeof(s.name), name);
        s.lastPictureUs.store(0);
        s.pictures.store(0);
        s.rotationDeg.store(0);
        s.mirror.store(false);
        s.scrollPxPerS.store(0.0f);
        s.scrollWraps.store(false);
        s.scrollStartS.store(0.0);
        if (kind == kColourSourceKind && !fillColourLocked(s, 0xFF000000u)) return -1;
        s.active.store(true);
        guard.unlock();
        core_log("video: source %d created (%s, kind %d)", id, s.name, kind);
        return id;
    }
    return -1;
}

QMX_API void qmx_source_destroy(int source) {
    if (!video_source_used(source)) return;
    destroySlot(source);
}

QMX_API int qmx_source_kind(int source) {
    VideoSource* s = video_source_used(source);
    return s ? s->kind.load() : -1;
}

QMX_API int qmx_source_width(int source) {
    VideoSource* s = video_source_used(source);
    return s ? s->width.load(std::memory_order_relaxed) : 0;
}

QMX_API int qmx_source_height(int source) {
    VideoSource* s = video_source_used(source);
    return s ? s->height.load(std::memory_order_relaxed) : 0;
}

QMX_API int qmx_source_frames(int source) {
    VideoSource* s = video_source_used(source);
    return s ? static_cast<int>(s->pictures.load(std::memory_order_relaxed)) : 0;
}

QMX_API int qmx_source_age_ms(int source) {
    VideoSource* s = video_source_used(source);
    if (!s || s->pictures.load(std::memory_order_relaxed) == 0) return -1;
    const int64_t ageUs = core_now_us() - s->lastPictureUs.load(std::memory_order_relaxed);
    if (ageUs <= 0) return 0;
    const int64_t ageMs = ageUs / 1000;
    return ageMs > INT32_MAX ? INT32_MAX : static_cast<int>(ageMs);
}

QMX_API int qmx_source_push_rgba(int source, const uint8_t* px, int w, int h, int stride, int bgra, int64_t ts_us) {
    VideoSource* s = video_source_used(source);
    if (!s || !px || w < 1 || h < 1) return -1;
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    const ptrdiff_t strideBytes = stride < 1 ? static_cast<ptrdiff_t>(rowBytes) : stride;
    const size_t bytes = pictureBytes(w, h);

    std::lock_guard<std::mutex> guard(s->lock);
    if (!s->active.load()) return -1;
    const bool swapRedBlue = bgra == 1;
    const int rotationDeg = s->rotationDeg.load(std::memory_order_relaxed);
    const bool mirror = s->mirror.load(std::memory_order_relaxed);
    int width = w;
    int height = h;
    if (rotationDeg == 0 && !mirror) {
        // Stored in one pass: each row copied (and turned into RGBA) while its alpha is looked at.
        if (!s->pixels.reserve(bytes)) return -1;
        bool opaque = true;
        for (int r = 0; r < h; ++r) {
            const bool rowOpaque =
                rgba_copy_row(s->pixels.data() + r * rowBytes, px + r * strideBytes, static_cast<size_t>(w), swapRedBlue);
            opaque = opaque && rowOpaque;
        }
        s->opaque = opaque;
    } else {
        // The turn reads packed RGBA rows: pack (and turn into RGBA) into the scratch buffer first.
        const uint8_t* input = px;
        if (swapRedBlue || strideBytes != static_cast<ptrdiff_t>(rowBytes)) {
            if (!s->scratch.reserve(bytes)) return -1;
            for (int r = 0; r < h; ++r) {
                rgba_copy_row(s->scratch.data() + r * rowBytes, px + r * strideBytes, static_cast<size_t>(w), swapRedBlue);
            }
            input = s->scratch.data();
        }
        source_turn_size(w, h, rotationDeg, width, height);
        if (!s->pixels.reserve(bytes)) return -1;
        source_turn_copy(input, w, h, rotationDeg, mirror, s->pixels.data());
        // An opaque picture (a camera's or a screen's) covers what lies below it: the compositor
        // then copies it instead of painting the background and blending.
        s->opaque = rgba_all_opaque(s->pixels.data(), static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    storePictureLocked(*s, width, height, ts_us);
    return 0;
}

QMX_API int qmx_source_push_i420(int source, const uint8_t* y, int y_stride, const uint8_t* u, int u_stride,
                                 const uint8_t* v, int v_stride, int w, int h, int64_t ts_us) {
    YuvPicture picture;
    picture.luma = y;
    picture.lumaStride = y_stride;
    picture.chroma0 = u;
    picture.chroma0Stride = u_stride;
    picture.chroma1 = v;
    picture.chroma1Stride = v_stride;
    picture.layout = ChromaLayout::I420;
    picture.width = w;
    picture.height = h;
    return pushYuv(source, picture, ts_us);
}

QMX_API int qmx_source_push_nv12(int source, const uint8_t* y, int y_stride, const uint8_t* uv, int uv_stride, int w,
                                 int h, int64_t ts_us) {
    YuvPicture picture;
    picture.luma = y;
    picture.lumaStride = y_stride;
    picture.chroma0 = uv;
    picture.chroma0Stride = uv_stride;
    picture.layout = ChromaLayout::Nv12;
    picture.width = w;
    picture.height = h;
    return pushYuv(source, picture, ts_us);
}

QMX_API int qmx_source_push_nv21(int source, const uint8_t* y, int y_stride, const uint8_t* vu, int vu_stride, int w,
                                 int h, int64_t ts_us) {
    YuvPicture picture;
    picture.luma = y;
    picture.lumaStride = y_stride;
    picture.chroma0 = vu;
    picture.chroma0Stride = vu_stride;
    picture.layout = ChromaLayout::Nv21;
    picture.width = w;
    picture.height = h;
    return pushYuv(source, picture, ts_us);
}

QMX_API void qmx_source_set_color(int source, uint32_t argb) {
    VideoSource* s = video_source_used(source);
    if (!s) return;
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->active.load()) fillColourLocked(*s, argb);
}

QMX_API void qmx_source_set_scroll(int source, float px_per_s, int loop) {
    VideoSource* s = video_source_used(source);
    if (!s) return;
    s->scrollStartS.store(video_clock_seconds());
    s->scrollWraps.store(loop != 0);
    s->scrollPxPerS.store(px_per_s);
}

QMX_API void qmx_source_set_transform(int source, int degrees, int mirror) {
    VideoSource* s = video_source_used(source);
    if (!s) return;
    s->rotationDeg.store(source_turn_normalise(degrees));
    s->mirror.store(mirror != 0);
}

}  // extern "C"
