// The encoder fed by the compositor's test seam: the core started (audio on the test's own
// PulseAudio daemon), the compositor without its thread on a clock the test moves, and a
// moving picture on the programme. Each drawn frame is waited for until the H.264 thread has
// taken it, so the frame sequence is exact.
#pragma once

#include <gtest/gtest.h>

#include "encoder_test_support.h"
#include "video/compositor.h"
#include "video/compositor_seam.h"

namespace encoder_test {

inline double& seamNowS() {
    static double now = 1000.0;
    return now;
}
inline double seamClock() { return seamNowS(); }

class SeamEncoderTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;
    static constexpr int kFps = 10;

    void SetUp() override {
        qmx_init(48000, 2, kWidth, kHeight, kFps);
        compositor_stop();
        seamNowS() = 1000.0;
        video_set_clock(&seamClock);
        ASSERT_EQ(0, video_start_threadless(kWidth, kHeight, kFps));
        source = qmx_source_create(3, "moving picture");
        const int scene = qmx_scene_create("programme");
        ASSERT_GE(source, 0);
        ASSERT_GE(scene, 0);
        ASSERT_GE(qmx_scene_add_layer(scene, source, 0, 0, 1, 1, 1, 0), 0);
        ASSERT_EQ(0, qmx_program_set(scene, 0, 0));
        logLines();
    }

    void TearDown() override {
        qmx_encoder_stop();
        compositor_stop();
        video_set_clock(nullptr);
    }

    // Draws `frames` programme frames, each with the next moving picture, and waits until
    // the H.264 thread has encoded each one.
    void draw(int frames, int noise = 0) {
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t> px = movingPicture(kWidth, kHeight, frameNo++, noise);
            ASSERT_EQ(0, qmx_source_push_rgba(source, px.data(), kWidth, kHeight, 0, 0, 0));
            const int encodedBefore = qmx_stats_frames_encoded();
            seamNowS() = video_compositor().loop.nextFrameS;
            ASSERT_EQ(1, video_tick());
            if (qmx_encoder_active() != 1) continue;
            for (int wait = 0; wait < 1500 && qmx_stats_frames_encoded() == encodedBefore; ++wait) core_sleep_ms(2);
            ASSERT_NE(encodedBefore, qmx_stats_frames_encoded()) << "frame " << frameNo << " was not encoded";
        }
    }

    // The video packets queued since the last call.
    std::vector<Packet> video() { return ofKind(collect(), QMX_PKT_H264); }
    std::vector<Packet> collect() {
        std::vector<Packet> got = drain();
        all.insert(all.end(), got.begin(), got.end());
        return got;
    }

    int source = -1;
    int frameNo = 0;
    std::vector<Packet> all;  // everything drained so far
};

}  // namespace encoder_test
