// What the preview picture is made of: the preview scene and both overlay scenes as they stand,
// and the picture each of their layers shows. Two equal readings draw the same preview, so a
// preview whose inputs have not changed since it was last published need not be drawn again.
#pragma once

#include <cstdint>

#include "video/video_scene.h"

struct PreviewInputs {
    static constexpr int kScenes = 3;  // the preview scene, QMX_SCENE_OVERLAY, QMX_SCENE_PREVIEW_OVERLAY

    struct SourceMark {
        int32_t id = -1;
        bool used = false;
        uint64_t creation = 0;  // the slot's creation count
        uint64_t stores = 0;    // pictures stored in it
    };

    int32_t sceneId = -1;
    int32_t width = 0;
    int32_t height = 0;
    bool present[kScenes] = {};
    VideoScene scenes[kScenes];
    SourceMark sources[kScenes * kLayersPerScene];
    int32_t sourceCount = 0;
    // A layer shows a scrolling source: its drawing moves with the clock, so no two readings
    // draw the same picture.
    bool timed = false;
};

// Reads the inputs of the preview of scene `sceneId` on a canvas of width x height. Call with
// the scene lock held; takes each shown source's lock in turn.
void preview_inputs_read(int sceneId, int width, int height, PreviewInputs& out);

// True when both readings draw the same picture: same scenes, layers and canvas, the same
// stored picture in every shown source, and nothing that moves with the clock.
bool preview_inputs_same(const PreviewInputs& a, const PreviewInputs& b);
