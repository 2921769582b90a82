// The scene and layer operations of the C interface. Every operation runs under the scene
// lock and is ignored (result -1 or 0) for ids that do not name an existing scene or a used
// layer, and while the compositor's tables do not exist.
#include "video/video_scene.h"

#include <mutex>

#include "core/core.h"
#include "hollin.h"
#include "video/compositor.h"

namespace {

// Process lifetime, like the source table: the compositor may still draw while the process ends.
VideoScene (&gScenes)[kSceneRecordCount] = *new VideoScene[1][kSceneRecordCount];

// Maps the two overlay ids to records 32 and 33, just after the user scenes; any other id outside
// 0 to 31 gives -1.
int recordIndex(int id) {
    if (id >= 0 && id < kUserSceneCount) return id;
    if (id == QMX_SCENE_OVERLAY) return kUserSceneCount;
    if (id == QMX_SCENE_PREVIEW_OVERLAY) return kUserSceneCount + 1;
    return -1;
}

// The returned pointer is good only while the scene lock is held, as another thread may free or
// reuse the slot afterwards.
VideoLayer* usedLayer(VideoScene* scene, int layer) {
    if (!scene || layer < 0 || layer >= kLayersPerScene || !scene->layers[layer].active) return nullptr;
    return &scene->layers[layer];
}

// Runs `change` on a used layer of an existing scene under the scene lock.
template <typename Change>
void withLayer(int scene, int layer, Change change) {
    // Checked before video_compositor() is asked for the lock. `change` must not call an operation
    // that takes the scene lock, because a std::mutex cannot be locked twice by one thread.
    if (!video_compositor_tables_live()) return;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    if (VideoLayer* l = usedLayer(video_scene_existing(scene), layer)) change(*l);
}

}  // namespace

VideoScene* video_scene_record(int id) {
    const int index = recordIndex(id);
    return index < 0 ? nullptr : &gScenes[index];
}

VideoScene* video_scene_existing(int id) {
    VideoScene* scene = video_scene_record(id);
    return scene && scene->active ? scene : nullptr;
}

// Takes no lock itself. The overlays are made active here because qmx_scene_create hands out only
// user ids.
void video_scenes_reset() {
    for (VideoScene& scene : gScenes) scene = VideoScene();
    for (int id : {QMX_SCENE_OVERLAY, QMX_SCENE_PREVIEW_OVERLAY}) {
        VideoScene* overlay = video_scene_record(id);
        overlay->active = true;
        overlay->background = 0;
    }
}

// Must be called without the scene lock held. Records of destroyed scenes are searched too, since
// destroying a scene leaves its layers marked active.
void video_scenes_drop_source(int source) {
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    for (VideoScene& scene : gScenes) {
        for (VideoLayer& layer : scene.layers) {
            if (layer.active && layer.source == source) layer.active = false;
        }
    }
}

extern "C" {

QMX_API int qmx_scene_create(const char* name) {
    if (!video_compositor_started()) return -1;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    for (int id = 0; id < kUserSceneCount; ++id) {
        VideoScene& scene = gScenes[id];
        if (scene.active) continue;
        // Clears what a destroyed scene left behind: its layers, name and background stay in the
        // record until the id is given out again.
        scene = VideoScene();
        scene.active = true;
        scene.background = 0xFF000000u;
        core_copy_text(scene.name, sizeof(scene.name), name);
        return id;
    }
    return -1;
}

QMX_API void qmx_scene_destroy(int scene) {
    // Only user ids pass, so an overlay cannot be destroyed; qmx_scene_create could not bring it
    // back.
    if (scene < 0 || scene >= kUserSceneCount || !video_compositor_tables_live()) return;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    VideoScene* record = video_scene_existing(scene);
    if (!record) return;
    record->active = false;
    // Done under the same lock, so that no new scene can take the id while programme or preview
    // still refers to the old one.
    video_programme_forget_scene(scene);
}

QMX_API void qmx_scene_clear(int scene) {
    if (!video_compositor_tables_live()) return;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    if (VideoScene* record = video_scene_existing(scene)) {
        // Frees the slots but keeps the scene's name and background; overlays can be cleared as
        // well.
        for (VideoLayer& layer : record->layers) layer.active = false;
    }
}

QMX_API void qmx_scene_set_background(int scene, uint32_t rgb) {
    if (!video_compositor_tables_live()) return;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    if (VideoScene* record = video_scene_existing(scene)) record->background = rgb;
}

QMX_API int qmx_scene_add_layer(int scene, int source, float x, float y, float w, float h, float opacity, int fit) {
    if (!video_compositor_tables_live()) return -1;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    VideoScene* record = video_scene_existing(scene);
    if (!record) return -1;
    // Starts at 0, so the first layer gets order 1, and so does a layer added where all orders are
    // negative. Orders 1 and 5 give 6.
    int highestOrder = 0;
    for (const VideoLayer& layer : record->layers) {
        if (layer.active && layer.order > highestOrder) highestOrder = layer.order;
    }
    for (int slot = 0; slot < kLayersPerScene; ++slot) {
        VideoLayer& layer = record->layers[slot];
        if (layer.active) continue;
        layer = VideoLayer();
        // The values are stored as given: place_layer bounds the numbers when the layer is drawn,
        // and render_scene skips an id with no used source.
        layer.source = source;
        layer.x = x;
        layer.y = y;
        layer.w = w;
        layer.h = h;
        layer.opacity = opacity;
        layer.fit = fit;
        // At INT32_MAX the order stays there, since adding 1 would overflow a signed integer.
        layer.order = highestOrder == INT32_MAX ? INT32_MAX : highestOrder + 1;
        layer.visible = true;
        layer.active = true;
        return slot;
    }
    return -1;
}

QMX_API int qmx_layer_count(int scene) {
    if (!video_compositor_tables_live()) return 0;
    std::lock_guard<std::mutex> guard(video_compositor().sceneLock);
    VideoScene* record = video_scene_existing(scene);
    if (!record) return 0;
    int count = 0;
    // Hidden layers count. Slots can have gaps, so the count is no limit for layer ids: with slots
    // 0 and 2 used it is 2.
    for (const VideoLayer& layer : record->layers) count += layer.active ? 1 : 0;
    return count;
}

QMX_API void qmx_layer_remove(int scene, int layer) {
    // The other layers keep their ids and orders; the freed slot can be taken by a later
    // qmx_scene_add_layer.
    withLayer(scene, layer, [](VideoLayer& l) { l.active = false; });
}

QMX_API void qmx_layer_set_rect(int scene, int layer, float x, float y, float w, float h) {
    withLayer(scene, layer, [&](VideoLayer& l) {
        l.x = x;
        l.y = y;
        l.w = w;
        l.h = h;
    });
}

QMX_API void qmx_layer_set_crop(int scene, int layer, float left, float top, float right, float bottom) {
    withLayer(scene, layer, [&](VideoLayer& l) {
        l.cropLeft = left;
        l.cropTop = top;
        l.cropRight = right;
        l.cropBottom = bottom;
    });
}

QMX_API void qmx_layer_set_fit(int scene, int layer, int fit) {
    // A value other than contain or cover draws as stretch, because place_layer tests for those
    // two alone.
    withLayer(scene, layer, [&](VideoLayer& l) { l.fit = fit; });
}

QMX_API void qmx_layer_set_opacity(int scene, int layer, float opacity) {
    withLayer(scene, layer, [&](VideoLayer& l) { l.opacity = opacity; });
}

QMX_API void qmx_layer_set_order(int scene, int layer, int order) {
    // A negative order puts the layer beneath those that kept the order given by
    // qmx_scene_add_layer, which is at least 1.
    withLayer(scene, layer, [&](VideoLayer& l) { l.order = order; });
}

QMX_API void qmx_layer_set_radius(int scene, int layer, float radius) {
    withLayer(scene, layer, [&](VideoLayer& l) { l.radius = radius; });
}

QMX_API void qmx_layer_set_visible(int scene, int layer, int visible) {
    // A hidden layer keeps its slot, order and settings; render_scene leaves it out when it
    // collects the layers to draw.
    withLayer(scene, layer, [&](VideoLayer& l) { l.visible = visible != 0; });
}

}  // extern "C"
