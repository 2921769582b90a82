// Shared fixture of the compositor tests: the compositor without its thread on a clock the
// test sets, and small helpers to push known pictures and read the programme back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/core.h"
#include "hollin.h"
#include "video/compositor.h"
#include "video/compositor_seam.h"

namespace video_test {

inline double& fakeNowS() {
    static double now = 1000.0;
    return now;
}
inline double fakeClock() { return fakeNowS(); }

using Pixel = std::array<uint8_t, 4>;

inline std::vector<uint8_t> solid(int w, int h, Pixel p) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        for (int k = 0; k < 4; ++k) px[i + k] = p[k];
    }
    return px;
}

inline Pixel at(const std::vector<uint8_t>& px, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

class CompositorFixture : public ::testing::Test {
protected:
    int canvasW = 16;
    int canvasH = 16;
    int canvasFps = 30;

    void SetUp() override {
        fakeNowS() = 1000.0;
        video_set_clock(&fakeClock);
        ASSERT_EQ(0, video_start_threadless(canvasW, canvasH, canvasFps));
    }
    void TearDown() override {
        compositor_stop();
        video_set_clock(nullptr);
    }

    // Draws every frame due at time t (at least one when t is at or past the schedule).
    int drawAt(double t) {
        fakeNowS() = t;
        int frames = 0;
        while (video_tick() == 1) ++frames;
        return frames;
    }
    // Draws exactly one frame, at its scheduled time.
    void drawNext() {
        fakeNowS() = video_compositor().loop.nextFrameS;
        EXPECT_EQ(1, video_tick());
    }

    int sourceWith(const std::vector<uint8_t>& rgba, int w, int h) {
        const int id = qmx_source_create(3, "picture");
        EXPECT_GE(id, 0);
        EXPECT_EQ(0, qmx_source_push_rgba(id, rgba.data(), w, h, 0, 0, 0));
        return id;
    }
    int solidSource(Pixel p, int w = 8, int h = 8) { return sourceWith(solid(w, h, p), w, h); }

    std::vector<uint8_t> grab(int target) {
        std::vector<uint8_t> px(static_cast<size_t>(canvasW) * canvasH * 4);
        lastGrab = qmx_monitor_grab(target, 0, reinterpret_cast<uint32_t*>(px.data()), canvasW, canvasH);
        return px;
    }
    std::vector<uint8_t> programme() { return grab(0); }
    std::vector<uint8_t> preview() { return grab(1); }
    Pixel programmeAt(int x, int y) { return at(programme(), canvasW, x, y); }

    int lastGrab = 0;
};

}  // namespace video_test
