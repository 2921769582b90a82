// The compositor's lifecycle and frame loop: start-up with and without its thread, canvas
// values, reconfiguration, pacing with late frames, statistics, and shutdown stopping the
// feeders of sources before the sources go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "video/frame_loop.h"
#include "video/source_feeders.h"
#include "video_test_support.h"

namespace {

using video_test::fakeNowS;

TEST(CompositorLifecycle, NothingWorksBeforeStartUp) {
    EXPECT_EQ(-1, qmx_source_create(0, "cam"));
    EXPECT_EQ(-1, qmx_scene_create("s"));
    EXPECT_EQ(-1, qmx_scene_add_layer(QMX_SCENE_OVERLAY, 0, 0, 0, 1, 1, 1, 0));
    EXPECT_EQ(-1, qmx_program_set(-1, 0, 0));
    EXPECT_EQ(0, qmx_video_width());
    uint32_t px = 0;
    EXPECT_EQ(-1, qmx_monitor_grab(0, 0, &px, 1, 1));
    EXPECT_EQ(0, qmx_frame_acquire(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    compositor_stop();  // harmless
}

TEST(CompositorLifecycle, ThreadDrawsFramesUntilStopped) {
    ASSERT_EQ(0, compositor_start(64, 36, 60));
    EXPECT_EQ(0, compositor_start(1920, 1080, 30));  // a second start only reports
    EXPECT_EQ(64, qmx_video_width());
    const int scene = qmx_scene_create("s");
    qmx_scene_set_background(scene, 0x00FF00);
    ASSERT_EQ(0, qmx_program_set(scene, 0, 0));
    std::vector<uint32_t> px(64 * 36);
    for (int wait = 0; wait < 2000 && qmx_stats_frames_composited() < 5; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(qmx_stats_frames_composited(), 5);
    ASSERT_EQ(1, qmx_monitor_grab(0, 0, px.data(), 64, 36));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px.data());
    EXPECT_EQ(0, bytes[0]);
    EXPECT_EQ(255, bytes[1]);
    EXPECT_EQ(255, bytes[3]);
    compositor_stop();
    EXPECT_EQ(0, qmx_video_width());
    EXPECT_EQ(0, qmx_stats_frames_composited());
    EXPECT_EQ(-1, qmx_scene_create("after"));
}

struct CanvasCase {
    int w, h, fps;
    int expectW, expectH, expectFps;
};

class CanvasValuesTest : public testing::TestWithParam<CanvasCase> {
protected:
    void TearDown() override {
        compositor_stop();
        video_set_clock(nullptr);
    }
};

TEST_P(CanvasValuesTest, AreNormalised) {
    const CanvasCase& c = GetParam();
    video_set_clock(&video_test::fakeClock);
    ASSERT_EQ(0, video_start_threadless(c.w, c.h, c.fps));
    EXPECT_EQ(c.expectW, qmx_video_width());
    EXPECT_EQ(c.expectH, qmx_video_height());
    EXPECT_EQ(c.expectFps, qmx_video_fps());
}

INSTANTIATE_TEST_SUITE_P(Values, CanvasValuesTest,
                         testing::Values(CanvasCase{1281, 721, 0, 1280, 720, 30}, CanvasCase{0, 0, 100, 1280, 720, 60},
                                         CanvasCase{-5, 37, 1, 1280, 36, 1}, CanvasCase{1, 1, 61, 2, 2, 60},
                                         CanvasCase{1920, 1080, 60, 1920, 1080, 60}));

class FrameLoopTest : public video_test::CompositorFixture {};

TEST_F(FrameLoopTest, ReconfigurationKeepsTablesAndEmptiesMonitors) {
    const int s = qmx_source_create(4, "colour");
    const int scene = qmx_scene_create("s");
    qmx_scene_add_layer(scene, s, 0, 0, 1, 1, 1, 0);
    qmx_program_set(scene, 0, 0);
    drawNext();
    std::vector<uint32_t> px(16 * 16);
    ASSERT_EQ(1, qmx_monitor_grab(0, 0, px.data(), 16, 16));
    EXPECT_EQ(0, qmx_video_configure(16, 16, 30));  // nothing to do
    EXPECT_EQ(0, qmx_monitor_grab(0, 0, px.data(), 16, 16));  // same picture, buffers kept
    ASSERT_EQ(0, qmx_video_configure(1281, 721, 0));
    EXPECT_EQ(1280, qmx_video_width());
    EXPECT_EQ(-1, qmx_monitor_grab(0, 0, px.data(), 16, 16));
    EXPECT_EQ(1, qmx_layer_count(scene));
    EXPECT_EQ(16, qmx_source_width(s));
    EXPECT_EQ(scene, qmx_program_get());
    canvasW = 1280;
    canvasH = 720;
    drawNext();
    EXPECT_EQ(1, qmx_monitor_grab(0, 0, px.data(), 16, 16));
}

TEST_F(FrameLoopTest, PacingWaitsThenDrawsAtTheFrameRate) {
    EXPECT_EQ(1, video_tick());  // the first frame is due at once
    EXPECT_EQ(0, video_tick());  // the next one is an interval away
    FrameLoopState loop;
    frame_loop_begin(loop, 30, 0.0);
    EXPECT_TRUE(frame_loop_pace(loop, 0.0).due);
    FramePace early = frame_loop_pace(loop, 0.010);
    EXPECT_FALSE(early.due);
    EXPECT_NEAR(1.0 / 30 - 0.010, early.waitS, 1e-9);  // one sleep to the frame's time
    EXPECT_NEAR(1.0 / 30 - 0.032, frame_loop_pace(loop, 0.032).waitS, 1e-9);
    FramePace due = frame_loop_pace(loop, 0.034);
    EXPECT_TRUE(due.due);
    EXPECT_DOUBLE_EQ(1.0 / 30, due.frameTimeS);  // the scheduled time, not the drawing time
}

TEST_F(FrameLoopTest, LateFramesAreDrawnBackToBackOrSkipped) {
    const double interval = 1.0 / canvasFps;
    EXPECT_EQ(1, drawAt(fakeNowS()));
    const int droppedBefore = qmx_stats_frames_dropped();
    // Three intervals late: the missed frames are drawn back to back, none dropped.
    const double next = video_compositor().loop.nextFrameS;
    EXPECT_EQ(4, drawAt(next + 3 * interval));
    EXPECT_EQ(droppedBefore, qmx_stats_frames_dropped());
    // Ten intervals late: ten frames are counted as dropped and drawing resumes now.
    const double later = video_compositor().loop.nextFrameS + 10.5 * interval;
    EXPECT_EQ(1, drawAt(later));
    EXPECT_EQ(droppedBefore + 10, qmx_stats_frames_dropped());
    EXPECT_DOUBLE_EQ(later + interval, video_compositor().loop.nextFrameS);
}

double gSlowClockS = 0.0;
double slowClock() {
    // Every reading moves the clock on by 5 ms: drawing a frame (two readings apart) takes 5 ms.
    gSlowClockS += 0.005;
    return gSlowClockS;
}

TEST(FrameStatistics, FpsAndMillisecondsOfASlowedCompositor) {
    gSlowClockS = 100.0;
    video_set_clock(&slowClock);
    ASSERT_EQ(0, video_start_threadless(16, 16, 30));
    // Each pass reads the clock once to pace; a drawn frame reads it twice more. The
    // window still sees 30 frames per second of clock time and 5 ms per frame.
    int frames = 0;
    for (int i = 0; i < 200; ++i) frames += video_tick() == 1 ? 1 : 0;
    EXPECT_GT(frames, 30);
    EXPECT_NEAR(5.0f, qmx_stats_compositor_ms(), 0.01f);
    EXPECT_GT(qmx_stats_fps(), 25.0f);
    EXPECT_LT(qmx_stats_fps(), 35.0f);
    EXPECT_EQ(frames, qmx_stats_frames_composited());
    compositor_stop();
    video_set_clock(nullptr);
}

double gSteppedClockS = 0.0;
double gClockStepS = 0.0;
double steppedClock() {
    // Every reading moves the clock on by the step the test set for the frame.
    gSteppedClockS += gClockStepS;
    return gSteppedClockS;
}

TEST(FrameStatistics, CompositorMillisecondsCountOnlyTheFramesThatDrew) {
    gSteppedClockS = 100.0;
    video_set_clock(&steppedClock);
    ASSERT_EQ(0, video_start_threadless(16, 16, 30));
    const int scene = qmx_scene_create("s");
    ASSERT_EQ(0, qmx_program_set(scene, 0, 0));
    // Two seconds: every third frame has a new background and takes 8 ms to draw; the frames
    // between them leave the programme as it was and take 1 ms.
    for (int frame = 0; frame < 60; ++frame) {
        const bool changed = frame % 3 == 0;
        if (changed) qmx_scene_set_background(scene, 0x000010u * static_cast<uint32_t>(frame + 1));
        gClockStepS = changed ? 0.008 : 0.001;
        while (video_tick() == 0) {
        }
    }
    EXPECT_NEAR(8.0f, qmx_stats_compositor_ms(), 0.01f);
    // A window of still frames alone keeps the figure of the last window that drew.
    gClockStepS = 0.001;
    for (int frame = 0; frame < 70; ++frame) {
        while (video_tick() == 0) {
        }
    }
    EXPECT_NEAR(8.0f, qmx_stats_compositor_ms(), 0.01f);
    EXPECT_GT(qmx_stats_fps(), 25.0f);
    compositor_stop();
    video_set_clock(nullptr);
}

std::atomic<int> gFeederStops{0};
std::atomic<int> gSourceWidthAtStop{-1};
void stopTestFeeders() {
    gFeederStops.fetch_add(1);
    gSourceWidthAtStop.store(qmx_source_width(0));
}

TEST(CompositorShutdown, StopsFeedersBeforeDestroyingSources) {
    ASSERT_TRUE(video_feeders_register(&stopTestFeeders));
    ASSERT_TRUE(video_feeders_register(&stopTestFeeders));  // kept once
    video_set_clock(&video_test::fakeClock);
    ASSERT_EQ(0, video_start_threadless(16, 16, 30));
    ASSERT_EQ(0, qmx_source_create(4, "colour"));
    compositor_stop();
    EXPECT_EQ(1, gFeederStops.load());
    EXPECT_EQ(16, gSourceWidthAtStop.load());  // the source still existed when its feeders stopped
    EXPECT_EQ(0, qmx_source_width(0));
    video_set_clock(nullptr);
}

}  // namespace
