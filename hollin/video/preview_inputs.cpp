/*
 * Takes a snapshot of what a preview drawing depends on and compares two such snapshots. The
 * reader copies the preview scene and both overlays, then records each source shown by an active
 * layer with its counters, which stand in for comparing pixels. The comparison answers false as
 * soon as anything differs or a scrolling source is involved.
 */
#include "video/preview_inputs.h"

#include <cstring>
#include <mutex>

#include "hollin.h"
#include "video/video_source.h"

namespace {

void markSource(int id, PreviewInputs& out) {
    for (int k = 0; k < out.sourceCount; ++k) {
        // A source shown by several layers is recorded once, at its first appearance.
        if (out.sources[k].id == id) return;
    }
    PreviewInputs::SourceMark& mark = out.sources[out.sourceCount++];
    mark = PreviewInputs::SourceMark();
    mark.id = id;
    VideoSource* source = video_source_used(id);
    // With no source in use the mark keeps its id and its defaults, so the source turning active
    // later makes the snapshots differ.
    if (!source) return;
    // Held so that the flag and both counts belong to the same moment.
    std::lock_guard<std::mutex> guard(source->lock);
    mark.used = source->active.load();
    mark.creation = source->creationCount;
    mark.stores = source->storeCount;
    if (source->scrollPxPerS.load(std::memory_order_relaxed) != 0.0f) out.timed = true;
}

}  // namespace

void preview_inputs_read(int sceneId, int width, int height, PreviewInputs& out) {
    out.sceneId = sceneId;
    out.width = width;
    out.height = height;
    out.sourceCount = 0;
    out.timed = false;
    const int ids[PreviewInputs::kScenes] = {sceneId, QMX_SCENE_OVERLAY, QMX_SCENE_PREVIEW_OVERLAY};
    for (int i = 0; i < PreviewInputs::kScenes; ++i) {
        const VideoScene* scene = video_scene_existing(ids[i]);
        out.present[i] = scene != nullptr;
        if (!scene) continue;
        // A byte copy: compared byte for byte, so even a change that leaves every field's value
        // alone can only cause one drawing too many, never one too few.
        std::memcpy(static_cast<void*>(&out.scenes[i]), scene, sizeof(VideoScene));
        for (const VideoLayer& layer : scene->layers) {
            if (layer.active) markSource(layer.source, out);
        }
    }
}

bool preview_inputs_same(const PreviewInputs& a, const PreviewInputs& b) {
    if (a.timed || b.timed) return false;
    if (a.sceneId != b.sceneId || a.width != b.width || a.height != b.height) return false;
    for (int i = 0; i < PreviewInputs::kScenes; ++i) {
        if (a.present[i] != b.present[i]) return false;
        // An absent scene leaves old bytes in its slot, so the bytes are compared only when both
        // are present.
        if (a.present[i] && std::memcmp(&a.scenes[i], &b.scenes[i], sizeof(VideoScene)) != 0) return false;
    }
    if (a.sourceCount != b.sourceCount) return false;
    for (int k = 0; k < a.sourceCount; ++k) {
        const PreviewInputs::SourceMark& x = a.sources[k];
        const PreviewInputs::SourceMark& y = b.sources[k];
        if (x.id != y.id || x.used != y.used || x.creation != y.creation || x.stores != y.stores) return false;
    }
    return true;
}
