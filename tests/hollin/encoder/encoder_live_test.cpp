// The encoder with the compositor's own thread and the audio engine on a PulseAudio daemon:
// a moving picture pushed into a source and a tone pushed into the media feed for a few
// seconds, the packets read as the broadcast worker reads them and checked with FFmpeg's
// decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "encoder_test_support.h"

namespace encoder_test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
constexpr int kRate = 48000;

class LiveEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        qmx_init(kRate, 2, kWidth, kHeight, kFps);
        ASSERT_EQ(kRate, qmx_audio_sample_rate()) << "the audio engine did not start";
        compositor_stop();
        ASSERT_EQ(0, compositor_start(kWidth, kHeight, kFps));
        source = qmx_source_create(3, "moving picture");
        const int scene = qmx_scene_create("programme");
        ASSERT_GE(qmx_scene_add_layer(scene, source, 0, 0, 1, 1, 1, 0), 0);
        ASSERT_EQ(0, qmx_program_set(scene, 0, 0));
        // The sound server takes a moment before it asks for the first blocks; the test
        // starts encoding once the mixer runs (the daemon's microphone plays a tone).
        for (int i = 0; i < 500 && qmx_level(QMX_BUS_MIC) <= 0.0f; ++i) core_sleep_ms(10);
        ASSERT_GT(qmx_level(QMX_BUS_MIC), 0.0f) << "the mixer does not run";
    }
    void TearDown() override {
        qmx_encoder_stop();
        qmx_shutdown();
    }

    // Runs the programme for `seconds`: a new picture every frame period, 20 ms of PCM every
    // 20 ms of the clock (as a sound card delivers it), and the queue read every few milliseconds. From `cueS` on, the picture turns
    // bright and the PCM becomes a 1 kHz tone, at the same moment; cueUs is that moment.
    std::vector<Packet> run(double seconds, double cueS) {
        std::vector<Packet> packets;
        std::vector<int16_t> pcm(960 * 2);
        const int64_t startUs = core_now_us();
        const int64_t endUs = startUs + static_cast<int64_t>(seconds * 1e6);
        const int64_t cueAtUs = startUs + static_cast<int64_t>(cueS * 1e6);
        int64_t nextPictureUs = 0;
        int64_t nextToneUs = startUs;
        int frame = 0;
        int64_t toneFrames = 0;
        while (core_now_us() < endUs) {
            const int64_t now = core_now_us();
            const bool cued = now >= cueAtUs;
            if (cued && cueUs == 0) {
                cueUs = now;
                nextPictureUs = now;
                nextToneUs = now;
            }
            if (now >= nextPictureUs) {
                std::vector<uint8_t> px = movingPicture(kWidth, kHeight, frame++, 0);
                if (cued) std::fill(px.begin(), px.end(), 255);
                qmx_source_push_rgba(source, px.data(), kWidth, kHeight, 0, 0, now);
                nextPictureUs = now + 1000000 / kFps;
            }
            if (now >= nextToneUs) {
                for (int i = 0; i < 960; ++i, ++toneFrames) {
                    const double s = cued ? 12000 * std::sin(2 * M_PI * 1000.0 * toneFrames / kRate) : 0.0;
                    pcm[i * 2] = static_cast<int16_t>(s);
                    pcm[i * 2 + 1] = static_cast<int16_t>(s);
                }
                qmx_media_audio_push(pcm.data(), 960, kRate, 2);
                // On the sound card's clock: blocks every 20 ms on average however late this
                // loop wakes, so the sound neither runs slow nor needs the timeline to move.
                nextToneUs += 20000;
            }
            std::vector<Packet> got = drain();
            packets.insert(packets.end(), got.begin(), got.end());
            core_sleep_ms(2);
        }
        return packets;
    }

    int64_t cueUs = 0;
    int source = -1;
};

TEST_F(LiveEncoderTest, EncodesPictureAndToneOnOneClock) {
    qmx_bus_set_mute(QMX_BUS_MIC, 1);  // only the media feed is heard
    ASSERT_EQ(0, qmx_encoder_start(1200, 128, 1, 0, 0, 1)) << qmx_encoder_error();
    const std::vector<Packet> packets = run(3.0, 1.5);
    qmx_encoder_stop();
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(QMX_PKT_AAC_CONFIG, packets[0].kind);
    ASSERT_EQ(std::vector<uint8_t>({0x11, 0x90}), packets[0].data);

    const std::vector<Packet> video = ofKind(packets, QMX_PKT_H264);
    const std::vector<Packet> audio = ofKind(packets, QMX_PKT_AAC);
    ASSERT_GT(video.size(), 60u);
    ASSERT_GT(audio.size(), 100u);
    EXPECT_EQ(0, qmx_stats_frames_dropped());

    // Decode order time stamps only grow, per track.
    for (const std::vector<Packet>* track : {&video, &audio}) {
        for (size_t i = 1; i < track->size(); ++i) {
            ASSERT_GT((*track)[i].dtsUs, (*track)[i - 1].dtsUs) << "packet " << i;
        }
    }
    // Key frames once a second (30 frames), the first one first.
    EXPECT_TRUE(video[0].key());
    for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(i % kFps == 0, video[i].key()) << "frame " << i;

    // Both decode with FFmpeg's decoders; the AAC decoder is configured from the queued ASC.
    // Both decode with FFmpeg's decoders (the AAC decoder configured from the queued ASC),
    // and the moment the picture turned bright and the tone began carries one time on both
    // tracks: the first bright frame and the tone's onset lie within 50 ms of each other.
    Decoder h264("h264");
    int pictures = 0;
    int64_t brightUs = 0;
    for (const Packet& p : video) {
        pictures += std::max(0, h264.decode(p.data));
        if (brightUs == 0 && h264.lumaMean > 200.0) brightUs = p.ptsUs;
    }
    EXPECT_EQ(static_cast<int>(video.size()), pictures);
    Decoder aac("aac", packets[0].data);
    ASSERT_TRUE(aac.ok());
    int blocks = 0;
    int64_t onsetUs = 0;
    for (const Packet& p : audio) {
        blocks += std::max(0, aac.decode(p.data));
        // Searched from shortly before the cue: the very first block decodes with the
        // encoder's start-up transient.
        if (p.ptsUs < cueUs - 300000) continue;
        for (size_t i = 0; onsetUs == 0 && i < aac.lastSamples.size(); ++i) {
            if (std::abs(aac.lastSamples[i]) > 0.1f) onsetUs = p.ptsUs + static_cast<int64_t>(i) * 1000000 / kRate;
        }
    }
    EXPECT_EQ(static_cast<int>(audio.size()), blocks);
    EXPECT_EQ(1024, aac.samples);
    ASSERT_NE(0, brightUs) << "no bright frame";
    ASSERT_NE(0, onsetUs) << "no tone";
    EXPECT_LT(std::llabs(onsetUs - brightUs), 50000)
        << "tone at " << onsetUs - cueUs << " µs, picture at " << brightUs - cueUs << " µs after the cue";

    // Every block pulled is encoded once: blocks are 1024 frames apart on the clock, except
    // where the log says the timeline moved on after a discontinuity.
    int jumps = 0;
    for (const std::string& line : logLines()) {
        if (line.find("the timeline moves on") != std::string::npos) ++jumps;
    }
    int uneven = 0;
    for (size_t i = 1; i < audio.size(); ++i) {
        const int64_t step = audio[i].ptsUs - audio[i - 1].ptsUs;
        EXPECT_GT(step, 21333 - 3) << "block " << i << " repeats sound";
        if (std::llabs(step - 21333) > 3) ++uneven;
    }
    EXPECT_EQ(jumps, uneven);
}

}  // namespace
}  // namespace encoder_test
