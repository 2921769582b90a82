// Choosing the native camera mode closest to what the studio asks for.
#pragma once

#include <vector>

#include "camera/camera_backend.h"

// Score of one native mode against the requested size and rate: a missing pixel costs 4, an
// extra one 1 (per side), every frame per second of difference 20; NV12 earns 50, YUYV 30,
// MJPEG 10, anything else 0.
int camera_mode_score(const CameraMode& mode, int width, int height, int fps);

// Index of the best mode (the earlier one on equal scores), or -1 when there is none.
int camera_choose_mode(const std::vector<CameraMode>& modes, int width, int height, int fps);
