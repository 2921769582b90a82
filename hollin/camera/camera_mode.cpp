/*
 * Ranks native modes by a penalty for size and rate differences plus a small format bonus, and
 * picks the highest total.
 */
#include "camera/camera_mode.h"

#include <cstdlib>

namespace {
int sideScore(int have, int want) {
    // For a wanted 1280, 1920 scores -640 but 640 scores -2560, so larger modes beat smaller ones.
    return have < want ? -4 * (want - have) : -(have - want);
}

int formatScore(CameraPixelFormat format) {
    switch (format) {
        case CameraPixelFormat::Nv12: return 50;
        case CameraPixelFormat::Yuyv: return 30;
        case CameraPixelFormat::Mjpeg: return 10;
        case CameraPixelFormat::Other: return 0;
    }
    return 0;
}
}  // namespace

int camera_mode_score(const CameraMode& mode, int width, int height, int fps) {
    return sideScore(mode.width, width) + sideScore(mode.height, height) - 20 * std::abs(mode.fps - fps) +
           formatScore(mode.format);
}

int camera_choose_mode(const std::vector<CameraMode>& modes, int width, int height, int fps) {
    int best = -1;
    int bestScore = 0;
    for (size_t i = 0; i < modes.size(); ++i) {
        const int score = camera_mode_score(modes[i], width, height, fps);
        // Scores are often negative, so the first mode is taken whatever its score; the strict
        // comparison keeps the earlier of equals.
        if (best < 0 || score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}
