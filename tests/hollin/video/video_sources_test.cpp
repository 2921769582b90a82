// Source slots: creation and reuse, pushes of every format with turning and mirroring,
// colour fills, refusals and the statistics of a source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "video_test_support.h"

namespace {

using video_test::at;
using video_test::Pixel;

class SourcesTest : public video_test::CompositorFixture {
protected:
    // Grabs what a source has stored, through monitor 2, which takes the source's id. The buffer
    // has the source's own size, so pixels can be compared one to one without scaling.
    std::vector<uint8_t> picture(int source) {
        const int w = qmx_source_width(source);
        const int h = qmx_source_height(source);
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        EXPECT_EQ(1, qmx_monitor_grab(2, source, reinterpret_cast<uint32_t*>(px.data()), w, h));
        return px;
    }
    // A 4 x 2 picture whose pixel (c, r) is (c, r, 10 * c + r, 255).
    std::vector<uint8_t> numbered(int w, int h) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                uint8_t* p = &px[(static_cast<size_t>(r) * w + c) * 4];
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(r);
                // The third byte combines column and row, so a pixel in the wrong place also shows
                // in blue: column 3, row 1 gives 31.
                p[2] = static_cast<uint8_t>(10 * c + r);
                p[3] = 255;
            }
        }
        return px;
    }
};

TEST_F(SourcesTest, ThirtyTwoSlotsLowestFreeReused) {
    // Ids are handed out from 0 upwards. After all 32 are taken a further request gets -1, until a
    // destroy frees a slot.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(i, qmx_source_create(0, "cam"));
    EXPECT_EQ(-1, qmx_source_create(0, "one too many"));
    qmx_source_destroy(5);
    // A null name is accepted, and the kind read back is that of the new source, not the 0 of the
    // one that had the slot before.
    EXPECT_EQ(5, qmx_source_create(1, nullptr));
    EXPECT_EQ(1, qmx_source_kind(5));
}

TEST_F(SourcesTest, NewSourcesReportTheirPicture) {
    // Kind 4 has a picture from the start, 16 x 9 in opaque black, and it counts as the first
    // frame. Kind 0 below has none until something is pushed.
    const int colour = qmx_source_create(4, "colour");
    EXPECT_EQ(16, qmx_source_width(colour));
    EXPECT_EQ(9, qmx_source_height(colour));
    EXPECT_EQ(1, qmx_source_frames(colour));
    // The age runs on a real clock, so it is checked as a range and not as an exact value.
    EXPECT_GE(qmx_source_age_ms(colour), 0);
    EXPECT_LE(qmx_source_age_ms(colour), 1000);
    EXPECT_EQ((Pixel{0, 0, 0, 255}), at(picture(colour), 16, 15, 8));

    const int camera = qmx_source_create(0, "camera");
    EXPECT_EQ(0, qmx_source_width(camera));
    EXPECT_EQ(0, qmx_source_height(camera));
    EXPECT_EQ(0, qmx_source_frames(camera));
    // -1 means that no picture has come yet, which keeps it apart from an age of 0 for one that
    // has just arrived.
    EXPECT_EQ(-1, qmx_source_age_ms(camera));
}

TEST_F(SourcesTest, BadIdsAndUnusedSlotsAreRefused) {
    const uint8_t px[16] = {};
    // -1 and 32 lie just outside the valid ids 0 to 31, while 3 is a valid slot that nobody has
    // created. They must be answered alike.
    for (int id : {-1, 32, 3}) {
        EXPECT_EQ(-1, qmx_source_kind(id));
        EXPECT_EQ(0, qmx_source_width(id));
        EXPECT_EQ(0, qmx_source_frames(id));
        EXPECT_EQ(-1, qmx_source_age_ms(id));
        EXPECT_EQ(-1, qmx_source_push_rgba(id, px, 2, 2, 0, 0, 0));
        // These two calls are not checked for an answer; the point is that they return without
        // harm for such ids.
        qmx_source_set_color(id, 0xFFFFFFFF);
        qmx_source_destroy(id);
    }
}

TEST_F(SourcesTest, RgbaPushRefusesBadArguments) {
    const int s = qmx_source_create(3, "o");
    const uint8_t px[16] = {};
    EXPECT_EQ(-1, qmx_source_push_rgba(s, nullptr, 2, 2, 0, 0, 0));
    EXPECT_EQ(-1, qmx_source_push_rgba(s, px, 0, 2, 0, 0, 0));
    EXPECT_EQ(-1, qmx_source_push_rgba(s, px, 2, 0, 0, 0, 0));
    // A refused push must leave no trace, so the frame count is still 0.
    EXPECT_EQ(0, qmx_source_frames(s));
}

TEST_F(SourcesTest, RgbaStrideZeroAndByteOrder) {
    const int s = qmx_source_create(3, "o");
    const uint8_t one[4] = {10, 20, 30, 40};
    // An order of 1 means blue comes first in the input, so 10 and 30 change places on the way in.
    // Green and alpha, 20 and 40, stay put.
    ASSERT_EQ(0, qmx_source_push_rgba(s, one, 1, 1, 0, 1, 0));
    EXPECT_EQ((Pixel{30, 20, 10, 40}), at(picture(s), 1, 0, 0));
    // The value 2 does not swap; the bytes are stored as they came.
    ASSERT_EQ(0, qmx_source_push_rgba(s, one, 1, 1, 0, 2, 0));
    EXPECT_EQ((Pixel{10, 20, 30, 40}), at(picture(s), 1, 0, 0));

    const std::vector<uint8_t> px = numbered(4, 2);
    ASSERT_EQ(0, qmx_source_push_rgba(s, px.data(), 4, 2, 0, 0, 0));
    const std::vector<uint8_t> packed = picture(s);
    // The same picture with padded rows (stride 20 bytes) stores the same bytes.
    std::vector<uint8_t> padded(20 * 2, 0xEE);
    // Each row copies its 16 pixel bytes and leaves 4 bytes of 0xEE after them. If the stride of
    // 20 were ignored, row 1 would begin with that filler.
    for (int r = 0; r < 2; ++r) std::copy(px.begin() + r * 16, px.begin() + r * 16 + 16, padded.begin() + r * 20);
    ASSERT_EQ(0, qmx_source_push_rgba(s, padded.data(), 4, 2, 20, 0, 0));
    EXPECT_EQ(packed, picture(s));
    EXPECT_EQ(px, packed);
    // Four pushes were accepted, two of 1 x 1 and two of 4 x 2, so the frame count is 4.
    EXPECT_EQ(3, qmx_source_frames(s) - 1);
}

// One turn of the 4 x 2 picture: the setting, the size it must have afterwards, and which input
// pixels end up in the two top corners. Two corners are enough to tell the turns and mirrorings
// apart.
struct TurnCase {
    int degrees;
    int mirror;
    int outW;
    int outH;
    // expected input (column, row) at output (0, 0) and at output (outW - 1, 0)
    int firstC, firstR, lastC, lastR;
};

class SourceTurnTest : public SourcesTest, public testing::WithParamInterface<TurnCase> {};

TEST_P(SourceTurnTest, MirrorThenTurnClockwise) {
    const TurnCase& t = GetParam();
    const int s = qmx_source_create(3, "o");
    // The transform is set before the push, and the source then reports the turned size: 4 x 2
    // becomes 2 x 4 at 90 degrees.
    qmx_source_set_transform(s, t.degrees, t.mirror);
    const std::vector<uint8_t> px = numbered(4, 2);
    // Through the RGBA path and through the YUV path (colours aside, the placement matches).
    ASSERT_EQ(0, qmx_source_push_rgba(s, px.data(), 4, 2, 0, 0, 0));
    ASSERT_EQ(t.outW, qmx_source_width(s));
    ASSERT_EQ(t.outH, qmx_source_height(s));
    const std::vector<uint8_t> out = picture(s);
    // The first two bytes of a numbered pixel are its input column and row. At 90 degrees the top
    // left comes from (0, 1), the bottom left of the input. Mirrored first, it comes from (3, 1);
    // turning before mirroring would have given (0, 0).
    EXPECT_EQ(t.firstC, at(out, t.outW, 0, 0)[0]);
    EXPECT_EQ(t.firstR, at(out, t.outW, 0, 0)[1]);
    EXPECT_EQ(t.lastC, at(out, t.outW, t.outW - 1, 0)[0]);
    EXPECT_EQ(t.lastR, at(out, t.outW, t.outW - 1, 0)[1]);

    // The top row is black and the bottom row white, with neutral chroma, so the colour of an
    // output pixel tells which input row it came from.
    const uint8_t luma[8] = {16, 16, 16, 16, 235, 235, 235, 235};
    const uint8_t uv[4] = {128, 128, 128, 128};
    ASSERT_EQ(0, qmx_source_push_nv12(s, luma, 4, uv, 4, 4, 2, 0));
    ASSERT_EQ(t.outW, qmx_source_width(s));
    const std::vector<uint8_t> yuv = picture(s);
    EXPECT_EQ(t.firstR == 0 ? 0 : 255, at(yuv, t.outW, 0, 0)[0]);
}

// Angles count modulo 360: -270 and 450 act like 90, and -90 like 270. An angle that is no quarter
// turn, such as 45, leaves the picture as it is.
INSTANTIATE_TEST_SUITE_P(
    Turns, SourceTurnTest,
    testing::Values(TurnCase{0, 0, 4, 2, 0, 0, 3, 0}, TurnCase{0, 1, 4, 2, 3, 0, 0, 0},
                    TurnCase{90, 0, 2, 4, 0, 1, 0, 0}, TurnCase{-270, 0, 2, 4, 0, 1, 0, 0},
                    TurnCase{90, 1, 2, 4, 3, 1, 3, 0}, TurnCase{180, 0, 4, 2, 3, 1, 0, 1},
                    TurnCase{180, 1, 4, 2, 0, 1, 3, 1}, TurnCase{270, 0, 2, 4, 3, 0, 3, 1},
                    TurnCase{-90, 1, 2, 4, 0, 0, 0, 1}, TurnCase{45, 0, 4, 2, 0, 0, 3, 0},
                    TurnCase{450, 0, 2, 4, 0, 1, 0, 0}));

TEST_F(SourcesTest, TurnOfLargePicturesCrossesTiles) {
    const int s = qmx_source_create(3, "o");
    qmx_source_set_transform(s, 270, 0);
    // Neither side is a power of two, so tiles of such a size cannot all be whole. Both sides are
    // below 256, so column and row still fit in a byte each.
    const int w = 70;
    const int h = 40;
    std::vector<uint8_t> px(w * h * 4);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            uint8_t* p = &px[(r * w + c) * 4];
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(r);
            p[3] = 255;
        }
    }
    ASSERT_EQ(0, qmx_source_push_rgba(s, px.data(), w, h, 0, 0, 0));
    const std::vector<uint8_t> out = picture(s);
    // The output is h = 40 wide and w = 70 high, so rows run to w and columns to h. Output (0, 0)
    // must come from input column 69, row 0.
    for (int r = 0; r < w; ++r) {
        for (int c = 0; c < h; ++c) {
            // 270: output (c, r) takes input column w - 1 - r, row c.
            ASSERT_EQ(w - 1 - r, at(out, h, c, r)[0]);
            ASSERT_EQ(c, at(out, h, c, r)[1]);
        }
    }
}

TEST_F(SourcesTest, YuvPushesRefuseBadArguments) {
    const int s = qmx_source_create(0, "cam");
    const uint8_t plane[64] = {};
    // The smallest side a YUV push takes is 2, so a width or a height of 1 is refused.
    EXPECT_EQ(-1, qmx_source_push_nv12(s, plane, 4, plane, 4, 1, 4, 0));
    EXPECT_EQ(-1, qmx_source_push_nv12(s, plane, 4, plane, 4, 4, 1, 0));
    EXPECT_EQ(-1, qmx_source_push_nv12(s, nullptr, 4, plane, 4, 4, 4, 0));
    EXPECT_EQ(-1, qmx_source_push_nv21(s, plane, 4, nullptr, 4, 4, 4, 0));
    EXPECT_EQ(-1, qmx_source_push_i420(s, plane, 4, nullptr, 2, plane, 2, 4, 4, 0));
    // A NULL second chroma plane is refused like the first.
    EXPECT_EQ(-1, qmx_source_push_i420(s, plane, 4, plane, 2, nullptr, 2, 4, 4, 0));
    EXPECT_EQ(-1, qmx_source_push_i420(40, plane, 4, plane, 2, plane, 2, 4, 4, 0));
    EXPECT_EQ(0, qmx_source_frames(s));
    // The same plane and strides are now accepted, so the refusals above came from the one bad
    // argument in each call. It is also the first push to be counted.
    EXPECT_EQ(0, qmx_source_push_i420(s, plane, 4, plane, 2, plane, 2, 4, 4, 0));
    EXPECT_EQ(1, qmx_source_frames(s));
}

TEST_F(SourcesTest, YuvPushIsOpaqueAndConvertsEveryColumn) {
    const int s = qmx_source_create(0, "cam");
    // Column 4 alone is black. Being the odd last column it has a chroma pair to itself, hence
    // three pairs and a chroma stride of 6 for a width of 5.
    const uint8_t luma[10] = {235, 235, 235, 235, 16, 235, 235, 235, 235, 16};
    const uint8_t uv[6] = {128, 128, 128, 128, 128, 128};
    ASSERT_EQ(0, qmx_source_push_nv12(s, luma, 5, uv, 6, 5, 2, 0));
    EXPECT_EQ(5, qmx_source_width(s));
    const std::vector<uint8_t> out = picture(s);
    EXPECT_EQ((Pixel{255, 255, 255, 255}), at(out, 5, 3, 1));
    EXPECT_EQ((Pixel{0, 0, 0, 255}), at(out, 5, 4, 1));
}

TEST_F(SourcesTest, ColourFillKeepsItsAlpha) {
    const int s = qmx_source_create(3, "o");
    // The colour is 0xAARRGGBB: alpha 0x80 is 128 and red 0xFF is 255. The colour is stored as
    // given, not multiplied by its alpha, or red would be about half.
    qmx_source_set_color(s, 0x80FF0000u);
    EXPECT_EQ(16, qmx_source_width(s));
    EXPECT_EQ(9, qmx_source_height(s));
    const std::vector<uint8_t> out = picture(s);
    for (int i = 0; i < 16 * 9; ++i) ASSERT_EQ((Pixel{255, 0, 0, 128}), at(out, 16, i % 16, i / 16));
    EXPECT_EQ(1, qmx_source_frames(s));
}

TEST_F(SourcesTest, AgeFollowsTheTimestamp) {
    const int s = qmx_source_create(3, "o");
    const uint8_t px[4] = {1, 2, 3, 4};
    // The last argument is the time of the picture in microseconds. This one lies 60 seconds
    // ahead, and its age is held at 0 instead of going negative.
    ASSERT_EQ(0, qmx_source_push_rgba(s, px, 1, 1, 0, 0, core_now_us() + 60000000));
    EXPECT_EQ(0, qmx_source_age_ms(s));
    ASSERT_EQ(0, qmx_source_push_rgba(s, px, 1, 1, 0, 0, core_now_us() - 5000000));
    // Five seconds back gives at least 5000 ms; the upper bound leaves a second for the test
    // itself to run.
    EXPECT_GE(qmx_source_age_ms(s), 5000);
    EXPECT_LT(qmx_source_age_ms(s), 6000);
}

TEST_F(SourcesTest, DestroyRemovesLayersAndRefusesPushes) {
    const int s = qmx_source_create(3, "o");
    const int scene = qmx_scene_create("s");
    // The source is put on an ordinary scene and on both overlay scenes, because destroying it has
    // to clear its layers from each of them.
    ASSERT_GE(qmx_scene_add_layer(scene, s, 0, 0, 1, 1, 1, 0), 0);
    ASSERT_GE(qmx_scene_add_layer(QMX_SCENE_OVERLAY, s, 0, 0, 1, 1, 1, 0), 0);
    ASSERT_GE(qmx_scene_add_layer(QMX_SCENE_PREVIEW_OVERLAY, s, 0, 0, 1, 1, 1, 0), 0);
    qmx_source_destroy(s);
    EXPECT_EQ(0, qmx_layer_count(scene));
    EXPECT_EQ(0, qmx_layer_count(QMX_SCENE_OVERLAY));
    EXPECT_EQ(0, qmx_layer_count(QMX_SCENE_PREVIEW_OVERLAY));
    const uint8_t px[4] = {};
    EXPECT_EQ(-1, qmx_source_push_rgba(s, px, 1, 1, 0, 0, 0));
    // A re-created slot starts afresh.
    EXPECT_EQ(s, qmx_source_create(0, "again"));
    EXPECT_EQ(0, qmx_source_frames(s));
    EXPECT_EQ(0, qmx_source_width(s));
}

// Pushes of one source from several threads while it is drawn, destroyed and re-created:
// nothing crashes and the picture is always whole (the sanitizer pass watches the memory).
TEST_F(SourcesTest, ConcurrentPushesDestroyAndDrawing) {
    const int s = qmx_source_create(0, "cam");
    const int scene = qmx_scene_create("s");
    qmx_scene_add_layer(scene, s, 0, 0, 1, 1, 1, 0);
    qmx_program_set(scene, 0, 0);
    std::atomic<bool> stop{false};
    std::vector<uint8_t> luma(64 * 36, 235), chroma(64 * 18, 128);
    // The answers of the pushes are ignored on purpose: while the slot is destroyed they are
    // refused, and the threads simply try again.
    auto pusher = [&] {
        while (!stop.load()) qmx_source_push_nv12(s, luma.data(), 64, chroma.data(), 64, 64, 36, 0);
    };
    std::thread a(pusher), b(pusher);
    for (int i = 0; i < 200; ++i) {
        drawNext();
        // This happens at frames 25, 75, 125 and 175. The slot is the lowest free one, so the new
        // source gets the same id and the running threads reach it without being told.
        if (i % 50 == 25) {
            qmx_source_destroy(s);
            ASSERT_EQ(s, qmx_source_create(0, "cam"));
            // The destroy removed the layer together with the source, so it is added again;
            // otherwise the later frames would not draw the source at all.
            qmx_scene_add_layer(scene, s, 0, 0, 1, 1, 1, 0);
        }
    }
    // The last re-creation set the frame count back to 0, and the threads may not have pushed
    // since. Up to 2000 waits of 1 ms give them time, so that the final checks do not depend on
    // scheduling.
    for (int wait = 0; wait < 2000 && qmx_source_frames(s) == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag must be set before the joins, as the pushers loop until they see it.
    stop.store(true);
    a.join();
    b.join();
    EXPECT_GT(qmx_source_frames(s), 0);
    EXPECT_EQ(64, qmx_source_width(s));
}

}  // namespace
