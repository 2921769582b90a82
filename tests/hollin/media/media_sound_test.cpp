// The clip's sound on the media bus: the engine runs without a device and the test mixes
// 20 ms blocks itself at about real speed.
#include "media_fixture.h"

#include <algorithm>
#include <cmath>

namespace media_test {
namespace {

using Sound = MediaPlayerTest;

constexpr int kBlock = 960;  // 20 ms at 48 kHz: ten whole cycles of 500 Hz

double toneAt500(const float* samples) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < kBlock; ++i) {
        const double phase = 2.0 * M_PI * 500.0 * i / 48000.0;
        re += samples[static_cast<size_t>(i) * 2] * std::cos(phase);
        im += samples[static_cast<size_t>(i) * 2] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / kBlock;
}

TEST_F(Sound, ToneReachesTheMediaBusAndPauseSilencesItAtOnce) {
    Mixer& mixer = startAudio();
    std::vector<float> out(static_cast<size_t>(kBlock) * 2, 0.0f);
    ASSERT_EQ(0, qmx_media_open(source, files().clip("clip.mp4", 3.0).c_str()));
    qmx_media_play();

    double loudest = 0.0;
    float busPeak = 0.0f;
    int mostBufferedMs = 0;
    const auto heard = [&] { return loudest > 0.08 && busPeak > 0.08f && mostBufferedMs > 0; };
    // A second of blocks at least, and on until the tone is heard: a loaded machine decodes late.
    const double untilS = core_now_seconds() + 5.0;
    for (int block = 0; block < 50 || (!heard() && core_now_seconds() < untilS); ++block) {
        core_sleep_ms(20);
        mostBufferedMs = std::max(mostBufferedMs, qmx_media_audio_buffered_ms());
        mixer.mixBlock(nullptr, out.data(), kBlock);
        loudest = std::max(loudest, toneAt500(mixer.programme()));
        busPeak = std::max(busPeak, qmx_level(QMX_BUS_MEDIA));
    }
    EXPECT_GT(loudest, 0.08);  // the fixture's sine is 1/8 of full scale
    EXPECT_GT(busPeak, 0.08f);
    EXPECT_GT(mostBufferedMs, 0);
    EXPECT_LE(mostBufferedMs, 500);  // decoded a little ahead, never the whole clip

    qmx_media_pause();
    EXPECT_EQ(0, qmx_media_audio_buffered_ms());
    core_sleep_ms(60);
    EXPECT_EQ(0, qmx_media_audio_buffered_ms());  // nothing more while paused
    for (int block = 0; block < 3; ++block) mixer.mixBlock(nullptr, out.data(), kBlock);
    EXPECT_LT(toneAt500(mixer.programme()), 0.001);
}

TEST_F(Sound, ClipWithoutSoundLeavesTheFeedEmpty) {
    startAudio();
    ASSERT_EQ(0, qmx_media_open(source, files().silentClip("silent.mp4", 2.0).c_str()));
    qmx_media_play();
    ASSERT_TRUE(waitFor([&] { return frames() > 5; }, 3.0));
    EXPECT_EQ(0, qmx_media_audio_buffered_ms());
}

TEST_F(Sound, AClipEndsEvenWhenNobodyDrainsTheFeed) {
    // The engine runs but no device pulls sound: the feed fills up to its lead and stays full.
    startAudio();
    const std::string clip = files().clip("one_second_tone.mp4", 1.0);
    ASSERT_EQ(0, qmx_media_open(source, clip.c_str()));
    qmx_media_play();
    ASSERT_TRUE(waitFor([] { return qmx_media_state() == QMX_MEDIA_ENDED; }, 5.0));
    EXPECT_GE(frames(), 5u);
    EXPECT_LE(qmx_media_audio_buffered_ms(), 500);
}

TEST_F(Sound, StopEmptiesTheFeed) {
    startAudio();
    ASSERT_EQ(0, qmx_media_open(source, files().clip("clip.mp4", 3.0).c_str()));
    qmx_media_play();
    ASSERT_TRUE(waitFor([] { return qmx_media_audio_buffered_ms() > 100; }, 3.0));
    qmx_media_stop();
    EXPECT_EQ(0, qmx_media_audio_buffered_ms());
}

}  // namespace
}  // namespace media_test
