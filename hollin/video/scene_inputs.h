// What a composited picture is made of: the scenes drawn into it as they stand, and the picture
// each of their layers shows. Two equal readings draw the same picture, so a programme or
// preview whose inputs have not changed since it was last published need not be drawn again.
#pragma once

#include <cstdint>

#include "video/video_scene.h"

struct SceneInputs {
    static constexpr int kMaxScenes = 3;  // a scene and the overlays drawn over it

    struct SourceMark {
        int32_t id = -1;
        bool used = false;
        uint64_t creation = 0;  // the slot's creation count
        uint64_t stores = 0;    // pictures stored in it
    };

    int32_t sceneCount = 0;
    int32_t sceneIds[kMaxScenes] = {};
    int32_t width = 0;
    int32_t height = 0;
    bool present[kMaxScenes] = {};
    VideoScene scenes[kMaxScenes];
    SourceMark sources[kMaxScenes * kLayersPerScene];
    int32_t sourceCount = 0;
    // The drawing moves with the clock (a layer of a scrolling source, a running transition):
    // no two readings draw the same picture.
    bool timed = false;
};

// Reads the inputs of a picture of width x height drawn from the scenes `ids` (at most
// kMaxScenes; an id that names no scene counts as absent). Call with the scene lock held;
// takes each shown source's lock in turn.
void scene_inputs_read(const int* ids, int count, int width, int height, SceneInputs& out);

// True when both readings draw the same picture: same scenes, layers and canvas, the same
// stored picture in every shown source, and nothing that moves with the clock.
bool scene_inputs_same(const SceneInputs& a, const SceneInputs& b);
