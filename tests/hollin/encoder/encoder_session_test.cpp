// The encoder session on the compositor's seam: settings, start and stop, the packet order,
// decodable key frames with in-band parameter sets, the GOP, key-frame requests, live bit
// rate, the hardware-preferred fall-back and a session that fails while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/aac_config.h"
#include "encoder/encoder_session.h"
#include "encoder_seam_fixture.h"
#include "video/encoder_frames.h"

namespace encoder_test {
namespace {

constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

TEST_F(SeamEncoderTest, StoresDefaultsAndClampsSettings) {
    struct Case {
        int args[6];
        int stored[6];  // target kbps, audio kbps, keyframe s, cbr, prefer hw, profile
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {2500, 128, 2, 0, 0, 0}},
        {{-1, 500, 4, 7, 3, 9}, {2500, 500, 4, 1, 1, 2}},
        {{1800, 96, 1, 0, 0, -4}, {1800, 96, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, qmx_encoder_start(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]))
            << qmx_encoder_error();
        EXPECT_EQ(c.stored[0], qmx_encoder_target_bitrate());
        EXPECT_EQ(c.stored[1], qmx_encoder_audio_kbps());
        EXPECT_EQ(c.stored[2], qmx_encoder_keyframe_sec());
        EXPECT_EQ(c.stored[3], qmx_encoder_cbr());
        EXPECT_EQ(c.stored[4], qmx_encoder_want_hw());
        EXPECT_EQ(c.stored[5], qmx_encoder_profile());
        EXPECT_EQ(1, qmx_encoder_active());
        EXPECT_STREQ("", qmx_encoder_error());
    }
}

TEST_F(SeamEncoderTest, LiveControlsIgnoreBadValuesAndTakeARequestOnce) {
    ASSERT_EQ(0, qmx_encoder_start(2000, 128, 2, 0, 0, 1));
    // The start's own request is taken by the first frame.
    draw(1);
    EXPECT_EQ(0, qmx_encoder_take_keyframe_request());
    qmx_encoder_set_bitrate(0);
    qmx_encoder_set_bitrate(-300);
    EXPECT_EQ(2000, qmx_encoder_target_bitrate());
    qmx_encoder_request_keyframe();
    EXPECT_EQ(1, qmx_encoder_take_keyframe_request());
    EXPECT_EQ(0, qmx_encoder_take_keyframe_request());
}

TEST_F(SeamEncoderTest, ConfigurationFirstThenDecodableKeyFrameWithParameterSets) {
    ASSERT_EQ(0, qmx_encoder_start(1500, 128, 2, 0, 0, 1)) << qmx_encoder_error();
    EXPECT_STREQ("FFmpeg: libx264", qmx_encoder_name());
    EXPECT_EQ(QMX_PKT_FORMAT_ANNEXB, qmx_pkt_video_format());
    draw(12);
    const std::vector<Packet> packets = collect();
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(QMX_PKT_AAC_CONFIG, packets[0].kind);
    const std::array<uint8_t, 2> asc = aac_audio_specific_config(48000, 2);
    EXPECT_EQ(std::vector<uint8_t>(asc.begin(), asc.end()), packets[0].data);
    EXPECT_EQ(std::vector<uint8_t>({0x11, 0x90}), packets[0].data);
    EXPECT_EQ(0, packets[0].ptsUs);

    const std::vector<Packet> frames = ofKind(packets, QMX_PKT_H264);
    ASSERT_EQ(12u, frames.size());
    ASSERT_TRUE(frames[0].key());
    const std::vector<int> nals = nalTypes(frames[0].data);
    EXPECT_TRUE(contains(nals, kNalSps));
    EXPECT_TRUE(contains(nals, kNalPps));
    EXPECT_TRUE(contains(nals, kNalIdr));

    // A decoder that joins at the key frame needs nothing but the packets.
    Decoder decoder("h264");
    ASSERT_TRUE(decoder.ok());
    int decoded = 0;
    for (const Packet& p : frames) {
        const int n = decoder.decode(p.data);
        ASSERT_GE(n, 0);
        decoded += n;
    }
    EXPECT_EQ(12, decoded);
    EXPECT_EQ(kWidth, decoder.width);
    EXPECT_EQ(kHeight, decoder.height);
    EXPECT_GT(decoder.lumaMean, 40.0);  // the picture, not a black frame

    // Time stamps: the compositor's frame times, one frame period apart, dts = pts.
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].ptsUs, frames[i].dtsUs);
        if (i > 0) {
            EXPECT_EQ(100000, frames[i].dtsUs - frames[i - 1].dtsUs);
        }
    }
}

TEST_F(SeamEncoderTest, KeyFramesEveryIntervalTimesFrameRate) {
    ASSERT_EQ(0, qmx_encoder_start(800, 128, 1, 1, 0, 2)) << qmx_encoder_error();
    draw(35, 30);
    const std::vector<Packet> frames = video();
    ASSERT_EQ(35u, frames.size());
    std::vector<size_t> keys;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].key()) {
            keys.push_back(i);
            EXPECT_TRUE(contains(nalTypes(frames[i].data), kNalSps)) << "key frame " << i;
        }
    }
    EXPECT_EQ(std::vector<size_t>({0, 10, 20, 30}), keys);
}

TEST_F(SeamEncoderTest, RequestedKeyFrameIsTheNextFrame) {
    ASSERT_EQ(0, qmx_encoder_start(800, 128, 10, 0, 0, 1)) << qmx_encoder_error();
    draw(5, 20);
    qmx_encoder_request_keyframe();
    draw(3, 20);
    const std::vector<Packet> frames = video();
    ASSERT_EQ(8u, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(i == 0 || i == 5, frames[i].key()) << "frame " << i;
    }
    EXPECT_TRUE(contains(nalTypes(frames[5].data), kNalIdr));
}

TEST_F(SeamEncoderTest, BitRateChangeShowsInTheOutputRate) {
    ASSERT_EQ(0, qmx_encoder_start(2000, 128, 4, 0, 0, 1)) << qmx_encoder_error();
    auto bytesOf = [](const std::vector<Packet>& frames, size_t from) {
        size_t bytes = 0;
        for (size_t i = from; i < frames.size(); ++i) bytes += frames[i].data.size();
        return bytes;
    };
    draw(30, 64);
    const size_t highBytes = bytesOf(video(), 10);
    qmx_encoder_set_bitrate(300);
    draw(30, 64);
    const size_t lowBytes = bytesOf(video(), 10);
    EXPECT_GT(highBytes, lowBytes * 2) << "2000 kbps: " << highBytes << " bytes, 300 kbps: " << lowBytes;
    EXPECT_TRUE(anyLineContains(logLines(), "ffmpeg: bitrate → 300 kbps"));
    EXPECT_EQ(1, qmx_encoder_active());  // changed without a restart
}

TEST_F(SeamEncoderTest, StopEndsThePacketsAndARestartBeginsAfresh) {
    ASSERT_EQ(0, qmx_encoder_start(1000, 128, 2, 0, 0, 1)) << qmx_encoder_error();
    draw(4);
    qmx_encoder_stop();
    EXPECT_EQ(0, qmx_encoder_active());
    EXPECT_TRUE(anyLineContains(logLines(), "encoder: stopped"));
    collect();
    draw(3);  // no encoder: nothing reaches the queue
    EXPECT_TRUE(video().empty());
    EXPECT_STREQ("FFmpeg: libx264", qmx_encoder_name());  // the name stays after the stop
    qmx_encoder_stop();
    EXPECT_TRUE(logLines().empty());  // stopping when idle logs nothing

    ASSERT_EQ(0, qmx_encoder_start(1000, 128, 2, 0, 0, 1)) << qmx_encoder_error();
    draw(3);
    const std::vector<Packet> packets = drain();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(QMX_PKT_AAC_CONFIG, packets[0].kind);  // the queue was emptied by the start
    const std::vector<Packet> frames = ofKind(packets, QMX_PKT_H264);
    ASSERT_EQ(3u, frames.size());
    EXPECT_TRUE(frames[0].key());

    // A start while encoding stops the running session first.
    draw(2);
    logLines();
    ASSERT_EQ(0, qmx_encoder_start(1000, 128, 2, 0, 0, 1));
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(anyLineContains(lines, "encoder: stopped"));
    EXPECT_TRUE(anyLineContains(lines, "encoder: started 1000 kbps video / 128 kbps audio, keyframe 2s, software"));
    EXPECT_EQ(QMX_PKT_AAC_CONFIG, drain().at(0).kind);
}

// Hardware is tried first, in order; whichever opens is used, and libx264 only when none does.
// The test holds on a machine whose VA-API or NVENC works as well as on one without.
TEST_F(SeamEncoderTest, HardwarePreferredTriesHardwareFirstAndFallsBackToLibx264) {
    ASSERT_EQ(0, qmx_encoder_start(1500, 128, 2, 0, 1, 1)) << qmx_encoder_error();
    const std::string name = qmx_encoder_name();
    ASSERT_EQ(0u, name.rfind("FFmpeg: ", 0)) << name;
    const std::string used = name.substr(8);
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(anyLineContains(lines, "hardware preferred"));
    const std::vector<std::string> order = {"h264_nvenc", "h264_vaapi", "h264_qsv", "libx264"};
    const auto usedAt = std::find(order.begin(), order.end(), used);
    ASSERT_NE(order.end(), usedAt) << "unexpected encoder " << used;
    for (auto it = order.begin(); it != order.end(); ++it) {
        EXPECT_EQ(it <= usedAt, anyLineContains(lines, "ffmpeg: trying " + *it)) << *it;
    }
    if (used == "libx264") {
        EXPECT_TRUE(anyLineContains(lines, "ffmpeg: using libx264 (software)"));
    } else {
        EXPECT_TRUE(anyLineContains(lines, "ffmpeg: using " + used + " (hardware)"));
    }
    draw(3);
    const std::vector<Packet> frames = video();
    ASSERT_EQ(3u, frames.size());
    EXPECT_TRUE(frames[0].key());
}

// A session whose H.264 thread can no longer encode does not stay active without video: here
// the canvas changes size under it, so every frame is refused.
TEST_F(SeamEncoderTest, FailingVideoThreadMarksTheSessionFailed) {
    ASSERT_EQ(0, qmx_encoder_start(1000, 128, 2, 0, 0, 1)) << qmx_encoder_error();
    draw(2);
    EncoderSession* session = encoder_session_current();
    ASSERT_NE(nullptr, session);
    compositor_stop();
    ASSERT_EQ(0, video_start_threadless(kWidth * 2, kHeight * 2, kFps));
    video_set_frame_hook(&encoder_on_frame, session);
    for (int i = 0; i < 200 && qmx_encoder_active() == 1; ++i) {
        seamNowS() = video_compositor().loop.nextFrameS;
        video_tick();
        core_sleep_ms(3);
    }
    EXPECT_EQ(0, qmx_encoder_active());
    EXPECT_STREQ("H.264 encoder rejected a frame", qmx_encoder_error());
    EXPECT_TRUE(anyLineContains(logLines(), "encoder: failed: H.264 encoder rejected a frame"));
    // The failed session still ends cleanly, and a new start works.
    qmx_encoder_stop();
    EXPECT_FALSE(encoder_session_exists());
    compositor_stop();
    ASSERT_EQ(0, video_start_threadless(kWidth, kHeight, kFps));
    ASSERT_EQ(0, qmx_encoder_start(1000, 128, 2, 0, 0, 1)) << qmx_encoder_error();
    EXPECT_STREQ("", qmx_encoder_error());
}

TEST_F(SeamEncoderTest, StartBeforeInitFailsAndLeavesTheErrorText) {
    qmx_encoder_set_error("kept");
    compositor_stop();
    qmx_shutdown();
    qmx_encoder_set_error("kept");
    EXPECT_EQ(-1, qmx_encoder_start(1000, 128, 2, 0, 0, 1));
    EXPECT_STREQ("kept", qmx_encoder_error());
    EXPECT_EQ(0, qmx_encoder_active());
}

}  // namespace
}  // namespace encoder_test
