// Scene and layer records. A scene is an ordered set of up to 24 layers, each drawing one
// source into a rectangle of the canvas. There are 32 user scenes (ids 0 to 31) and the two
// overlay scenes QMX_SCENE_OVERLAY (-2, over programme and preview) and
// QMX_SCENE_PREVIEW_OVERLAY (-3, over the preview only). All records are guarded by the
// compositor's scene lock (compositor.h).
#pragma once

#include <cstdint>

constexpr int kUserSceneCount = 32;
constexpr int kSceneRecordCount = kUserSceneCount + 2;
constexpr int kLayersPerScene = 24;
constexpr int kSceneNameBytes = 64;

enum LayerFit : int32_t {
    kLayerFitStretch = 0,
    kLayerFitContain = 1,
    kLayerFitCover = 2,
};

struct VideoLayer {
    bool active = false;
    int32_t source = -1;
    float x = 0.0f;  // fractions of the canvas width (x, w) and height (y, h)
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float opacity = 1.0f;
    int32_t fit = kLayerFitStretch;
    bool visible = true;
    float cropLeft = 0.0f;  // fractions of the source picture removed at each side
    float cropTop = 0.0f;
    float cropRight = 0.0f;
    float cropBottom = 0.0f;
    float radius = 0.0f;  // fraction of half the smaller side of the drawn rectangle
    int32_t order = 0;    // lower orders are drawn first
};

struct VideoScene {
    bool active = false;
    char name[kSceneNameBytes] = {};
    uint32_t background = 0xFF000000u;  // 0x??RRGGBB, the top byte is ignored
    VideoLayer layers[kLayersPerScene];
};

// The record of a scene id: 0 to 31 (used or not), -2 and -3; nullptr for other ids.
// Call with the scene lock held.
VideoScene* video_scene_record(int id);
// The record when the id names an existing scene; nullptr otherwise. Scene lock held.
VideoScene* video_scene_existing(int id);

// Start-up state: every user scene free, both overlay scenes active without layers.
void video_scenes_reset();
// Frees every layer of every record (user scenes used or not, both overlays) that shows
// the source. Takes and releases the scene lock.
void video_scenes_drop_source(int source);
