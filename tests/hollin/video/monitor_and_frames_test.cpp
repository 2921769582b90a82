// Monitor grabs and the encoder door: grab results and scaling, I420 frames byte for byte,
// acquire and release, the frame hook and the encoder's three-frame queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "video/encoder_frame_queue.h"
#include "video/encoder_frames.h"
#include "video/monitor_buffers.h"
#include "video/pixel_convert.h"
#include "video_test_support.h"

// The encoder unit is not linked into this test; its activity flag is the test's to set.
namespace {
std::atomic<int> gEncoderActive{0};
}
extern "C" int qmx_encoder_active(void) { return gEncoderActive.load(); }

namespace {

using video_test::at;
using video_test::Pixel;

class FramesTest : public video_test::CompositorFixture {
protected:
    void SetUp() override {
        canvasW = 32;
        canvasH = 8;
        CompositorFixture::SetUp();
        scene = qmx_scene_create("s");
        // A picture with different values everywhere, drawn one to one.
        picture.resize(32 * 8 * 4);
        for (int i = 0; i < 32 * 8; ++i) {
            picture[i * 4] = static_cast<uint8_t>(i * 7);
            picture[i * 4 + 1] = static_cast<uint8_t>(i * 13 + 5);
            picture[i * 4 + 2] = static_cast<uint8_t>(255 - i);
            picture[i * 4 + 3] = 255;
        }
        pictureSource = sourceWith(picture, 32, 8);
        qmx_scene_add_layer(scene, pictureSource, 0, 0, 1, 1, 1, 0);
        qmx_program_set(scene, 0, 0);
    }
    void TearDown() override {
        video_set_frame_hook(nullptr, nullptr);
        gEncoderActive.store(0);
        CompositorFixture::TearDown();
    }
    int scene = -1;
    int pictureSource = -1;
    std::vector<uint8_t> picture;
};

TEST_F(FramesTest, ProgrammeGrabResults) {
    std::vector<uint8_t> px(320 * 180 * 4);
    uint32_t* out = reinterpret_cast<uint32_t*>(px.data());
    EXPECT_EQ(-1, qmx_monitor_grab(0, 0, out, 320, 180));
    drawNext();
    EXPECT_EQ(1, qmx_monitor_grab(0, 0, out, 320, 180));
    std::vector<uint8_t> again(px.size());
    EXPECT_EQ(0, qmx_monitor_grab(0, 0, reinterpret_cast<uint32_t*>(again.data()), 320, 180));
    EXPECT_EQ(px, again);
    EXPECT_EQ(-1, qmx_monitor_grab(0, 0, nullptr, 320, 180));
    EXPECT_EQ(-1, qmx_monitor_grab(0, 0, out, 0, 180));
    EXPECT_EQ(-1, qmx_monitor_grab(0, 0, out, 320, -1));
    // At the canvas size the picture comes back byte for byte.
    EXPECT_EQ(picture, programme());
}

TEST_F(FramesTest, ScaledGrabsSampleNearTheCentreOfEachArea) {
    std::vector<uint8_t> wide(1280 * 4);
    for (int c = 0; c < 1280; ++c) std::memcpy(&wide[c * 4], &c, 4);
    std::vector<uint8_t> narrow(320 * 4);
    grab_scale(wide.data(), 1280, 1, narrow.data(), 320, 1);
    for (int k = 0; k < 320; ++k) {
        int sampled = 0;
        std::memcpy(&sampled, &narrow[k * 4], 4);
        ASSERT_EQ(2 + 4 * k, sampled);
    }
    // Up-scaling a 2 x 2 picture to 4 x 4 repeats each pixel twice in each direction.
    const uint8_t small[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    uint8_t big[64] = {};
    grab_scale(small, 2, 2, big, 4, 4);
    const int expected[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(expected[i], big[i * 4]);
}

TEST_F(FramesTest, SourceGrabKeepsAlphaAndRefusesBadSources) {
    std::vector<uint8_t> px(4 * 4 * 4, 0xAA);
    uint32_t* out = reinterpret_cast<uint32_t*>(px.data());
    const std::vector<uint8_t> clear = video_test::solid(2, 2, {10, 20, 30, 0});
    const int s = sourceWith(clear, 2, 2);
    EXPECT_EQ(1, qmx_monitor_grab(2, s, out, 4, 4));
    EXPECT_EQ(1, qmx_monitor_grab(2, s, out, 4, 4));  // a source grab is 1 whenever a picture exists
    EXPECT_EQ((Pixel{10, 20, 30, 0}), at(px, 4, 3, 3));
    EXPECT_EQ(-1, qmx_monitor_grab(2, 32, out, 4, 4));
    EXPECT_EQ(-1, qmx_monitor_grab(2, 30, out, 4, 4));
    const int empty = qmx_source_create(0, "cam");
    std::fill(px.begin(), px.end(), 0xAA);
    EXPECT_EQ(-1, qmx_monitor_grab(2, empty, out, 4, 4));
    EXPECT_EQ(0xAA, px[0]);  // the caller's buffer is untouched on refusal
}

TEST_F(FramesTest, NoEncoderFramesWhileTheEncoderIsIdle) {
    drawNext();
    EXPECT_EQ(0, qmx_frame_acquire(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(FramesTest, AcquiredFrameIsTheI420OfTheProgrammeAndStaysHeld) {
    gEncoderActive.store(1);
    drawNext();
    const int64_t expectedPts = static_cast<int64_t>((video_test::fakeNowS()) * 1e6);
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int yStride = 0;
    int uvStride = 0;
    int64_t pts = 0;
    ASSERT_EQ(1, qmx_frame_acquire(&y, &u, &v, &yStride, &uvStride, &pts));
    EXPECT_EQ(32, yStride);
    EXPECT_EQ(16, uvStride);
    EXPECT_NEAR(static_cast<double>(expectedPts), static_cast<double>(pts), 1.0);

    // Byte for byte the formulas of the scalar twin, on the picture the programme showed.
    std::vector<uint8_t> ey(32 * 8), eu(16 * 4), ev(16 * 4);
    rgba_to_i420_scalar(picture.data(), 32 * 4, 32, 8, ey.data(), 32, eu.data(), ev.data(), 16);
    EXPECT_EQ(0, std::memcmp(ey.data(), y, ey.size()));
    EXPECT_EQ(0, std::memcmp(eu.data(), u, eu.size()));
    EXPECT_EQ(0, std::memcmp(ev.data(), v, ev.size()));

    // Held: no new frame is handed out and the planes do not change while frames go on.
    const std::vector<uint8_t> heldY(y, y + 32 * 8);
    qmx_scene_set_background(scene, 0xFFFFFF);
    qmx_scene_clear(scene);
    for (int i = 0; i < 5; ++i) {
        drawNext();
        EXPECT_EQ(0, qmx_frame_acquire(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(0, std::memcmp(heldY.data(), y, heldY.size()));
    qmx_frame_release();
    uint8_t* y2 = nullptr;
    ASSERT_EQ(1, qmx_frame_acquire(&y2, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(235, y2[0]);  // the white frame
    qmx_frame_release();
    EXPECT_EQ(0, qmx_frame_acquire(&y2, nullptr, nullptr, nullptr, nullptr, nullptr));  // nothing new
}

TEST_F(FramesTest, ReconfigurationIsRefusedWhileEncoding) {
    gEncoderActive.store(1);
    EXPECT_EQ(-1, qmx_video_configure(64, 36, 30));
    EXPECT_EQ(32, qmx_video_width());
    gEncoderActive.store(0);
    EXPECT_EQ(0, qmx_video_configure(64, 36, 30));
    EXPECT_EQ(64, qmx_video_width());
}

TEST_F(FramesTest, QueueKeepsThreeFramesAndCountsTheRest) {
    gEncoderActive.store(1);
    EncoderFrameQueue queue;
    video_set_frame_hook(&EncoderFrameQueue::hook, &queue);
    const int droppedBefore = qmx_stats_frames_dropped();
    for (int i = 0; i < 5; ++i) drawNext();
    EXPECT_EQ(3, queue.queued());
    EXPECT_EQ(droppedBefore + 2, qmx_stats_frames_dropped());

    Nv12Frame frame;
    ASSERT_TRUE(queue.waitTake(frame));  // three wait: at once
    EXPECT_EQ(32, frame.width);
    EXPECT_EQ(8, frame.height);
    std::vector<uint8_t> ey(32 * 8), eu(16 * 4), ev(16 * 4);
    rgba_to_i420_scalar(picture.data(), 32 * 4, 32, 8, ey.data(), 32, eu.data(), ev.data(), 16);
    EXPECT_EQ(0, std::memcmp(ey.data(), frame.luma(), ey.size()));
    for (int k = 0; k < 16 * 4; ++k) {
        ASSERT_EQ(eu[k], frame.chroma()[2 * k]);
        ASSERT_EQ(ev[k], frame.chroma()[2 * k + 1]);
    }
    const int64_t firstPts = frame.ptsUs;
    ASSERT_TRUE(queue.waitTake(frame));
    EXPECT_GT(frame.ptsUs, firstPts);  // oldest first
    queue.recycle(std::move(frame));
    EXPECT_EQ(1, queue.queued());
    drawNext();
    EXPECT_EQ(2, queue.queued());
    EXPECT_EQ(droppedBefore + 2, qmx_stats_frames_dropped());

    // Once the hook is removed, frames no longer reach the queue.
    video_set_frame_hook(nullptr, nullptr);
    drawNext();
    EXPECT_EQ(2, queue.queued());
}

// The H.264 thread sleeps in waitTake: a frame drawn by the compositor wakes it with that
// frame, and an interrupt (the session's stop) wakes it with none, at once and from then on.
TEST_F(FramesTest, WaitingTakeWakesForAFrameOrTheInterrupt) {
    gEncoderActive.store(1);
    EncoderFrameQueue queue;
    video_set_frame_hook(&EncoderFrameQueue::hook, &queue);
    std::promise<int64_t> taken;
    std::thread encoder([&] {
        Nv12Frame frame;
        taken.set_value(queue.waitTake(frame) ? frame.ptsUs : -1);
    });
    drawNext();
    std::future<int64_t> pts = taken.get_future();
    ASSERT_EQ(std::future_status::ready, pts.wait_for(std::chrono::seconds(10)));
    EXPECT_GE(pts.get(), 0);
    encoder.join();

    std::promise<bool> second;
    std::thread stopped([&] {
        Nv12Frame frame;
        second.set_value(queue.waitTake(frame));
    });
    queue.interrupt();
    std::future<bool> answer = second.get_future();
    ASSERT_EQ(std::future_status::ready, answer.wait_for(std::chrono::seconds(10)));
    EXPECT_FALSE(answer.get());
    stopped.join();
    drawNext();  // a frame after the interrupt does not keep a stopping thread
    Nv12Frame frame;
    EXPECT_FALSE(queue.waitTake(frame));
    video_set_frame_hook(nullptr, nullptr);
}

// Removing the hook waits for a call in flight, so the encoder may free what the hook uses.
TEST_F(FramesTest, RemovingTheHookWaitsForTheCallInFlight) {
    gEncoderActive.store(1);
    struct Probe {
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
    } probe;
    auto slowHook = [](const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int, int64_t, void* user) {
        Probe* p = static_cast<Probe*>(user);
        p->inside.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p->finished.store(true);
    };
    video_set_frame_hook(slowHook, &probe);
    std::thread drawer([this] { drawNext(); });
    while (!probe.inside.load()) std::this_thread::yield();
    video_set_frame_hook(nullptr, nullptr);
    EXPECT_TRUE(probe.finished.load());
    drawer.join();
}

// The programme and the preview: which monitor target, and how a scene is put on it.
struct Target {
    const char* name;
    int monitor;
    void (*show)(int scene);
};
const Target kTargets[] = {
    {"programme", 0, [](int scene) { qmx_program_set(scene, 0, 0); }},
    {"preview", 1, [](int scene) { qmx_preview_set(scene); }},
};

// A programme or preview drawn from the same scenes and pictures as the published one is not
// drawn and published again, so its monitors see no new picture; anything that changes what it
// shows is.
TEST_F(FramesTest, PicturesAreDrawnAgainOnlyWhenWhatTheyShowChanges) {
    struct Case {
        const char* name;
        std::function<void(const Target& target, int scene, int shown, int other)> change;
        bool programmeDrawnAgain;
        bool previewDrawnAgain;
    };
    const Pixel red{255, 0, 0, 255};
    const Pixel green{0, 255, 0, 255};
    const std::vector<Case> cases{
        {"nothing", [](const Target&, int, int, int) {}, false, false},
        {"a picture of a source it does not show", [&](const Target&, int, int, int other) {
             EXPECT_EQ(0, qmx_source_push_rgba(other, video_test::solid(4, 4, green).data(), 4, 4, 0, 0, 0));
         }, false, false},
        {"the same value set again", [](const Target&, int scene, int, int) { qmx_layer_set_opacity(scene, 0, 1.0f); },
         false, false},
        {"a new picture of the shown source", [&](const Target&, int, int shown, int) {
             EXPECT_EQ(0, qmx_source_push_rgba(shown, video_test::solid(4, 4, green).data(), 4, 4, 0, 0, 0));
         }, true, true},
        {"a new colour of the shown source", [](const Target&, int, int shown, int) { qmx_source_set_color(shown, 0xFF0000FFu); },
         true, true},
        {"a layer moved", [](const Target&, int scene, int, int) { qmx_layer_set_rect(scene, 0, 0.5f, 0, 0.5f, 1); }, true, true},
        {"a layer hidden", [](const Target&, int scene, int, int) { qmx_layer_set_visible(scene, 0, 0); }, true, true},
        {"the background", [](const Target&, int scene, int, int) { qmx_scene_set_background(scene, 0x00FF00u); }, true, true},
        {"another scene", [](const Target& target, int, int, int other) {
             const int next = qmx_scene_create("next");
             qmx_scene_add_layer(next, other, 0, 0, 1, 1, 1, 0);
             target.show(next);
         }, true, true},
        {"a layer on the overlay", [](const Target&, int, int, int other) {
             qmx_scene_add_layer(QMX_SCENE_OVERLAY, other, 0, 0, 0.25f, 1, 1, 0);
         }, true, true},
        {"a layer on the preview overlay", [](const Target&, int, int, int other) {
             qmx_scene_add_layer(QMX_SCENE_PREVIEW_OVERLAY, other, 0, 0, 0.25f, 1, 1, 0);
         }, false, true},
        {"the shown source destroyed", [](const Target&, int, int shown, int) { qmx_source_destroy(shown); }, true, true},
    };
    for (const Target& target : kTargets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target.name) + ": " + c.name);
            const int shownScene = qmx_scene_create("shown");
            const int shown = solidSource(red, 4, 4);
            const int other = solidSource(red, 4, 4);
            qmx_scene_set_background(shownScene, 0x000000u);
            qmx_scene_add_layer(shownScene, shown, 0, 0, 0.5f, 1, 1, 0);
            target.show(shownScene);
            // Three frames hold exactly one that draws the preview.
            const auto cycle = [&] {
                for (int i = 0; i < 3; ++i) drawNext();
                return grab(target.monitor);
            };
            const std::vector<uint8_t> first = cycle();
            EXPECT_EQ(1, lastGrab);
            EXPECT_EQ(red, at(first, canvasW, 0, 0));
            cycle();
            EXPECT_EQ(0, lastGrab) << "nothing changed, yet the picture was published again";

            c.change(target, shownScene, shown, other);
            const bool drawnAgain = target.monitor == 0 ? c.programmeDrawnAgain : c.previewDrawnAgain;
            const std::vector<uint8_t> after = cycle();
            EXPECT_EQ(drawnAgain ? 1 : 0, lastGrab);
            if (!drawnAgain) {
                EXPECT_EQ(first, after);
            }
            cycle();
            EXPECT_EQ(0, lastGrab) << "the picture settled";

            qmx_preview_set(-1);
            qmx_program_set(scene, 0, 0);
            for (int id = 0; id < 32; ++id) {
                if (id != scene) qmx_scene_destroy(id);
            }
            qmx_scene_clear(QMX_SCENE_OVERLAY);
            qmx_scene_clear(QMX_SCENE_PREVIEW_OVERLAY);
            qmx_source_destroy(shown);
            qmx_source_destroy(other);
        }
    }
}

// What moves with the clock is drawn anew every time: a layer of a scrolling source, and the
// programme during a transition.
TEST_F(FramesTest, ScrollingLayersAndTransitionsAreDrawnEveryTime) {
    const int shownScene = qmx_scene_create("shown");
    const int shown = solidSource({0, 0, 255, 255}, 4, 4);
    qmx_scene_add_layer(shownScene, shown, 0, 0, 0.5f, 1, 1, 0);
    qmx_source_set_scroll(shown, 40.0f, 1);
    for (const Target& target : kTargets) {
        target.show(shownScene);
        for (int turn = 0; turn < 3; ++turn) {
            for (int i = 0; i < 3; ++i) drawNext();
            grab(target.monitor);
            EXPECT_EQ(1, lastGrab) << target.name << ", turn " << turn;
        }
    }

    const int still = qmx_scene_create("still");
    qmx_scene_add_layer(still, solidSource({0, 255, 0, 255}, 4, 4), 0, 0, 1, 1, 1, 0);
    qmx_program_set(still, 0, 0);
    drawNext();
    programme();
    ASSERT_EQ(0, qmx_program_set(scene, 1, 1000));  // a one-second dissolve between two still scenes
    for (int frame = 0; frame < 5; ++frame) {
        drawNext();
        programme();
        EXPECT_EQ(1, lastGrab) << "frame " << frame << " of the dissolve";
    }
}

// An unchanged programme still reaches the encoder at every frame, each with its own time, and
// every frame is the I420 of what is on air: before and after a change, and when the encoder
// starts while the programme stands still.
TEST_F(FramesTest, AStillProgrammeReachesTheEncoderAtEveryFrame) {
    // The programme stands still before the encoder starts.
    for (int i = 0; i < 3; ++i) drawNext();
    gEncoderActive.store(1);
    EncoderFrameQueue queue;
    video_set_frame_hook(&EncoderFrameQueue::hook, &queue);
    const auto lumaOf = [](const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> y(32 * 8), u(16 * 4), v(16 * 4);
        rgba_to_i420_scalar(rgba.data(), 32 * 4, 32, 8, y.data(), 32, u.data(), v.data(), 16);
        return y;
    };
    const auto takeLuma = [&](int64_t& ptsUs) {
        Nv12Frame frame;
        ptsUs = -1;
        if (queue.queued() < 1) {
            ADD_FAILURE() << "no frame reached the encoder";
            return std::vector<uint8_t>();
        }
        EXPECT_TRUE(queue.waitTake(frame));
        ptsUs = frame.ptsUs;
        std::vector<uint8_t> y(frame.luma(), frame.luma() + 32 * 8);
        queue.recycle(std::move(frame));
        return y;
    };
    int64_t lastPts = -1;
    for (int i = 0; i < 3; ++i) {
        drawNext();
        int64_t pts = 0;
        EXPECT_EQ(lumaOf(picture), takeLuma(pts)) << "frame " << i;
        EXPECT_GT(pts, lastPts);
        lastPts = pts;
    }
    std::vector<uint8_t> changed(picture);
    for (size_t i = 0; i < changed.size(); i += 4) changed[i] = static_cast<uint8_t>(255 - changed[i]);
    ASSERT_EQ(0, qmx_source_push_rgba(pictureSource, changed.data(), 32, 8, 0, 0, 0));
    for (int i = 0; i < 2; ++i) {
        drawNext();
        int64_t pts = 0;
        EXPECT_EQ(lumaOf(changed), takeLuma(pts)) << "frame " << i << " after the change";
        EXPECT_GT(pts, lastPts);
        lastPts = pts;
    }

    // A change while the encoder is idle: the encoder's newest frame is of the old picture, and
    // the first frame once it is active again is of the new one.
    gEncoderActive.store(0);
    ASSERT_EQ(0, qmx_source_push_rgba(pictureSource, picture.data(), 32, 8, 0, 0, 0));
    for (int i = 0; i < 3; ++i) drawNext();
    gEncoderActive.store(1);
    drawNext();
    int64_t pts = 0;
    EXPECT_EQ(lumaOf(picture), takeLuma(pts)) << "the first frame once the encoder is active again";
}

TEST(EncoderStatistics, EncodedFramesAndSmoothedLoad) {
    video_test::fakeNowS() = 5.0;
    video_set_clock(&video_test::fakeClock);
    ASSERT_EQ(0, video_start_threadless(64, 36, 50));
    video_count_encoded(10.0);  // half of a 20 ms interval
    EXPECT_EQ(1, qmx_stats_frames_encoded());
    EXPECT_FLOAT_EQ(0.05f, qmx_stats_encoder_load());
    video_count_encoded(10.0);
    EXPECT_FLOAT_EQ(0.095f, qmx_stats_encoder_load());
    video_count_dropped();
    EXPECT_EQ(1, qmx_stats_frames_dropped());
    compositor_stop();
    EXPECT_EQ(0, qmx_stats_frames_encoded());
    video_set_clock(nullptr);
}

}  // namespace
