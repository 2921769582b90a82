// The player exports on an engine started without any sound server (no device: the test
// drives the mixer itself), and before the engine starts.
#include "player_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "core/core.h"
#include "hollin.h"
#include "support/thread_switches.h"

namespace {

class PlayerExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server address where nothing listens: the engine starts, opens no device.
        const std::string socket = PlayerFiles::get().path("no-server");
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    }
    void TearDown() override { audio_engine_stop(); }
};

TEST_F(PlayerExportsTest, RefusedBeforeTheEngineStarts) {
    const std::string path = PlayerFiles::get().make("bed.wav", sineExpr(500), 3.0, 48000);
    EXPECT_EQ(qmx_music_load(path.c_str()), -1);
    EXPECT_EQ(qmx_music_preload(path.c_str()), -1);
    EXPECT_EQ(qmx_jingle_play(path.c_str(), 1.0f, 1), -1);
    EXPECT_EQ(qmx_cue_play(path.c_str()), -1);
    EXPECT_EQ(qmx_music_skip_to_preload(), -1);
    EXPECT_EQ(qmx_probe_duration(path.c_str()), -1.0);
    EXPECT_EQ(qmx_music_state(), 0);
    EXPECT_EQ(qmx_music_position(), 0.0);
    qmx_music_play();
    qmx_music_seek(1.0);
}

struct ProbeCase {
    int rate;
    int channels;
};

class ProbeTest : public PlayerExportsTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, ThreeSecondWavAtAnyEngineRate) {
    audio_engine_start(GetParam().rate, GetParam().channels);
    ASSERT_EQ(qmx_audio_sample_rate(), GetParam().rate);
    const std::string path = PlayerFiles::get().make("probe.wav", sineExpr(500), 3.0, 44100);
    EXPECT_DOUBLE_EQ(qmx_probe_duration(path.c_str()), 3.0);
    EXPECT_EQ(qmx_probe_duration(PlayerFiles::get().path("missing.wav").c_str()), -1.0);
    EXPECT_EQ(qmx_probe_duration(nullptr), -1.0);
    const std::string unknown = PlayerFiles::get().make("probe_unknown.flac", sineExpr(500), 1.0, 48000, "-f flac", true);
    EXPECT_EQ(qmx_probe_duration(unknown.c_str()), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ProbeTest, ::testing::Values(ProbeCase{48000, 2}, ProbeCase{22050, 1},
                                                             ProbeCase{44100, 2}));

TEST_F(PlayerExportsTest, MusicJingleAndCueThroughTheEngine) {
    audio_engine_start(48000, 2);
    ASSERT_EQ(qmx_audio_state() & QMX_AUDIO_STATE_DEVICE_OPEN, 0);
    AudioEngine& e = audio_engine();
    ASSERT_NE(e.mixer, nullptr);
    std::vector<float> out(960 * 2, 0.0f);

    const std::string bed = PlayerFiles::get().make("bed.wav", sineExpr(500), 3.0, 48000);
    EXPECT_EQ(qmx_music_load(PlayerFiles::get().path("missing.wav").c_str()), -2);
    EXPECT_EQ(qmx_music_load(nullptr), -1);
    ASSERT_EQ(qmx_music_load(bed.c_str()), 0);
    EXPECT_EQ(qmx_music_state(), 2);
    EXPECT_DOUBLE_EQ(qmx_music_duration(), 3.0);
    qmx_music_play();
    for (int k = 0; k < 10; ++k) e.mixer->mixBlock(nullptr, out.data(), 960);
    EXPECT_EQ(qmx_music_state(), 1);
    EXPECT_DOUBLE_EQ(qmx_music_position(), 0.2);
    EXPECT_GT(qmx_level(QMX_BUS_MUSIC), 0.45f);

    EXPECT_EQ(qmx_music_has_preload(), 0);
    EXPECT_EQ(qmx_music_skip_to_preload(), -1);
    ASSERT_EQ(qmx_music_preload(bed.c_str()), 0);
    EXPECT_EQ(qmx_music_has_preload(), 1);
    qmx_music_clear_preload();
    EXPECT_EQ(qmx_music_has_preload(), 0);
    EXPECT_EQ(qmx_music_advanced(), 0);

    qmx_music_set_crossfade(20.0);
    EXPECT_EQ(e.players->crossfadeSeconds(), 12.0);

    ASSERT_EQ(qmx_jingle_play(bed.c_str(), 1.5f, 0), 0);
    EXPECT_EQ(qmx_jingle_state(), 1);
    EXPECT_DOUBLE_EQ(qmx_jingle_duration(), 3.0);
    qmx_jingle_stop();
    EXPECT_EQ(qmx_jingle_state(), 0);

    ASSERT_EQ(qmx_cue_play(bed.c_str()), 0);
    e.mixer->mixBlock(nullptr, out.data(), 960);
    EXPECT_EQ(qmx_cue_state(), 1);
    EXPECT_DOUBLE_EQ(qmx_cue_position(), 0.02);
    qmx_cue_stop();
    EXPECT_EQ(qmx_cue_state(), 0);

    qmx_music_stop();
    EXPECT_EQ(qmx_music_state(), 0);
}

// With no track the player thread sleeps until one comes, and with a paused one it looks only
// now and then (it used to look every 10 ms); play wakes it, and it keeps the ring topped up
// while the music plays on.
TEST_F(PlayerExportsTest, ThePlayerThreadSleepsUntilMusicPlays) {
    audio_engine_start(48000, 2);
    AudioEngine& e = audio_engine();
    ASSERT_NE(e.mixer, nullptr);
    const std::string bed = PlayerFiles::get().make("bed_long.wav", sineExpr(500), 4.0, 48000);
    for (const char* what : {"no track", "a paused track"}) {
        if (std::string(what) == "a paused track") {
            ASSERT_EQ(qmx_music_load(bed.c_str()), 0);
        }
        core_sleep_ms(50);
        const long before = test_support::switchesOfThread("hollin-players");
        ASSERT_GE(before, 0) << "no player thread";
        core_sleep_ms(400);
        EXPECT_LE(test_support::switchesOfThread("hollin-players") - before, 3) << what;
    }

    // The load reads two seconds ahead; the music moves on past them only as the thread reads
    // more. Blocks are mixed as fast as the ring allows, waiting a little whenever it is dry.
    qmx_music_play();
    std::vector<float> out(960 * 2, 0.0f);
    const int64_t deadlineUs = core_now_us() + 10000000;
    while (qmx_music_position() < 3.5 && core_now_us() < deadlineUs) {
        const double before = qmx_music_position();
        e.mixer->mixBlock(nullptr, out.data(), 960);
        if (qmx_music_position() == before) core_sleep_ms(5);
    }
    EXPECT_GE(qmx_music_position(), 3.5) << "the thread stopped reading";
}

// Stopping the engine frees the players; a new start has empty ones.
TEST_F(PlayerExportsTest, EngineStopEmptiesThePlayers) {
    audio_engine_start(48000, 2);
    const std::string bed = PlayerFiles::get().make("bed.wav", sineExpr(500), 3.0, 48000);
    ASSERT_EQ(qmx_music_load(bed.c_str()), 0);
    ASSERT_EQ(qmx_cue_play(bed.c_str()), 0);
    audio_engine_stop();
    EXPECT_EQ(qmx_music_state(), 0);
    EXPECT_EQ(qmx_music_load(bed.c_str()), -1);
    audio_engine_start(48000, 2);
    EXPECT_EQ(qmx_music_state(), 0);
    EXPECT_EQ(qmx_cue_state(), 0);
    EXPECT_EQ(qmx_music_load(bed.c_str()), 0);
}

// Callers that poll the mixer while the engine stops and starts again never reach a mixer
// that is gone (the sanitizer pass sees any read of freed memory).
TEST_F(PlayerExportsTest, PollingDuringStopAndStartNeverReachesAFreedMixer) {
    std::atomic<bool> stop{false};
    std::thread poller([&stop] {
        std::vector<int16_t> pcm(2 * 256, 0);
        while (!stop.load()) {
            qmx_level(0);
            qmx_duck_amount();
            qmx_mic_gate_open();
            qmx_media_audio_push(pcm.data(), 256, 48000, 2);
            qmx_media_audio_buffered_ms();
            qmx_media_audio_clear();
            qmx_audio_pending_frames();
            qmx_audio_pull(pcm.data(), 256);
            const std::string error = qmx_audio_error();
            EXPECT_LT(error.size(), 256u);
        }
    });
    for (int i = 0; i < 40; ++i) {
        audio_engine_start(48000, 2);
        audio_engine_stop();
    }
    stop = true;
    poller.join();
    EXPECT_EQ(qmx_level(0), 0.0f);
}

}  // namespace
