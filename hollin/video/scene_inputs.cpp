/*
 * Takes a snapshot of what a composited picture depends on and compares two such snapshots, so a
 * caller can skip drawing an unchanged picture. Reading copies each existing scene whole and adds
 * one mark per distinct source, with the counts found under that source's lock. Comparing works on
 * the snapshots alone and needs no lock.
 */
#include "video/scene_inputs.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "video/video_source.h"

namespace {

// The array cannot overflow: it has 3 x 24 = 72 entries, one for each possible layer, and repeated
// ids share a mark. An id with no used source keeps `used` false, so a source that appears there
// later changes the mark.
void markSource(int id, SceneInputs& out) {
    for (int k = 0; k < out.sourceCount; ++k) {
        if (out.sources[k].id == id) return;
    }
    SceneInputs::SourceMark& mark = out.sources[out.sourceCount++];
    mark = SceneInputs::SourceMark();
    mark.id = id;
    VideoSource* source = video_source_used(id);
    if (!source) return;
    std::lock_guard<std::mutex> guard(source->lock);
    mark.used = source->active.load();
    mark.creation = source->creationCount;
    mark.stores = source->storeCount;
    if (source->scrollPxPerS.load(std::memory_order_relaxed) != 0.0f) out.timed = true;
}

}  // namespace

void scene_inputs_read(const int* ids, int count, int width, int height, SceneInputs& out) {
    out.sceneCount = std::clamp(count, 0, SceneInputs::kMaxScenes);
    out.width = width;
    out.height = height;
    out.sourceCount = 0;
    out.timed = false;
    for (int i = 0; i < out.sceneCount; ++i) {
        out.sceneIds[i] = ids[i];
        const VideoScene* scene = video_scene_existing(ids[i]);
        out.present[i] = scene != nullptr;
        if (!scene) continue;
        // A byte copy: compared byte for byte, so even a change that leaves every field's value
        // alone can only cause one drawing too many, never one too few.
        std::memcpy(static_cast<void*>(&out.scenes[i]), scene, sizeof(VideoScene));
        // Hidden layers are marked too, which can only cause a drawing too many.
        for (const VideoLayer& layer : scene->layers) {
            if (layer.active) markSource(layer.source, out);
        }
    }
}

bool scene_inputs_same(const SceneInputs& a, const SceneInputs& b) {
    if (a.timed || b.timed) return false;
    if (a.sceneCount != b.sceneCount || a.width != b.width || a.height != b.height) return false;
    for (int i = 0; i < a.sceneCount; ++i) {
        if (a.sceneIds[i] != b.sceneIds[i] || a.present[i] != b.present[i]) return false;
        // The copy of an absent scene may be left over from an earlier reading, so it must not be
        // compared.
        if (a.present[i] && std::memcmp(&a.scenes[i], &b.scenes[i], sizeof(VideoScene)) != 0) return false;
    }
    if (a.sourceCount != b.sourceCount) return false;
    for (int k = 0; k < a.sourceCount; ++k) {
        const SceneInputs::SourceMark& x = a.sources[k];
        const SceneInputs::SourceMark& y = b.sources[k];
        if (x.id != y.id || x.used != y.used || x.creation != y.creation || x.stores != y.stores) return false;
    }
    return true;
}
