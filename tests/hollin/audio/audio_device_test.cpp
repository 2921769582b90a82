// The engine against a real PulseAudio daemon (scripts/with-pulse.sh): a null sink "out" and a
// 440 Hz sine source "mic".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "core/core.h"
#include "hollin.h"
#include "support/pulse_devices.h"

namespace {

using pulse_devices::indexOf;
using pulse_devices::pactl;
using pulse_devices::pactlOutput;
using pulse_devices::SinkSwap;
using pulse_devices::streamsOn;
using pulse_devices::waitFor;

// The module of the daemon loaded with `argument` ("source_name=mic "), unloaded.
bool unloadModuleWith(const std::string& argument) {
    return pactl("unload-module $(pactl list short modules | awk '/" + argument + "/ {print $1}')") == 0;
}

// Every stream on the daemon (only this process makes any).
int allStreams() {
    int count = 0;
    for (const char* kind : {"list short sink-inputs", "list short source-outputs"}) {
        const std::string list = pactlOutput(kind);
        count += static_cast<int>(std::count(list.begin(), list.end(), '\n'));
    }
    return count;
}

// The amplitude (of full scale 32767) of `hz` in the left channel of interleaved stereo, through
// a Hann window so that a loud tone elsewhere (the microphone's) does not leak into it.
double toneAmplitude(const int16_t* pcm, int frames, double hz, int rate) {
    const double w = 2.0 * M_PI * hz / rate;
    double re = 0.0;
    double im = 0.0;
    double weights = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (frames - 1));
        const double v = hann * pcm[static_cast<size_t>(i) * 2];
        re += v * std::cos(w * i);
        im -= v * std::sin(w * i);
        weights += hann;
    }
    return 2.0 * std::sqrt(re * re + im * im) / weights;
}

// Pulls `frames` of the programme from the encoder tap (a bound for a hang only).
std::vector<int16_t> pullProgramme(int frames) {
    std::vector<int16_t> programme;
    std::vector<int16_t> piece(48000 * 2);
    waitFor(
        [&] {
            const int pending = std::min(qmx_audio_pending_frames(), 48000);
            if (pending > 0 && qmx_audio_pull(piece.data(), pending) == pending) {
                programme.insert(programme.end(), piece.begin(), piece.begin() + pending * 2);
            }
            return programme.size() >= static_cast<size_t>(frames) * 2;
        },
        20000);
    return programme;
}

int findDevice(int kind, const std::string& name) {
    for (int i = 0; i < qmx_device_count(kind); ++i) {
        if (name == qmx_device_name(kind, i)) return i;
    }
    return -1;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/with-pulse.sh";
        server_ = std::getenv("PULSE_SERVER");
    }
    void TearDown() override {
        audio_engine_stop();
        setenv("PULSE_SERVER", server_.c_str(), 1);
    }
    std::string server_;
};

TEST_F(AudioDeviceTest, EnumeratesOutputsAndMicrophonesWithDefaults) {
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_device_count(QMX_DEVICE_PLAYBACK), 1);
    ASSERT_EQ(qmx_device_count(QMX_DEVICE_CAPTURE), 1);  // the sink's monitor is no microphone
    EXPECT_EQ(qmx_device_is_default(QMX_DEVICE_PLAYBACK, 0), 1);
    EXPECT_EQ(qmx_device_is_default(QMX_DEVICE_CAPTURE, 0), 1);
    EXPECT_STRNE(qmx_device_name(QMX_DEVICE_CAPTURE, 0), "");
    EXPECT_STREQ(qmx_device_name(QMX_DEVICE_PLAYBACK, -1), "");
    EXPECT_EQ(qmx_device_is_default(QMX_DEVICE_PLAYBACK, 99), 0);
    EXPECT_EQ(qmx_devices_refresh(), 0);
    EXPECT_EQ(qmx_device_count(QMX_DEVICE_CAPTURE), 1);
}

TEST_F(AudioDeviceTest, DuplexStartHearsTheSineMicrophoneInTheProgramme) {
    ASSERT_EQ(audio_engine_start(0, 5), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_sample_rate(), 48000);
    EXPECT_EQ(qmx_audio_channels(), 2);
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    EXPECT_STREQ(qmx_capture_device_name(), qmx_device_name(QMX_DEVICE_CAPTURE, 0));
    EXPECT_STREQ(qmx_audio_error(), "");
    audio_encoder_tap_set(1);
    ASSERT_TRUE(waitFor([] { return qmx_level(QMX_BUS_MIC) > 0.05f; })) << qmx_level(QMX_BUS_MIC);
    EXPECT_GT(qmx_level(QMX_BUS_MASTER), 0.05f);
    // What the tap holds from before the microphone was heard (the hold before a large block) goes.
    std::vector<int16_t> pcm(4800 * 2);
    while (qmx_audio_pending_frames() > 0) qmx_audio_pull(pcm.data(), std::min(qmx_audio_pending_frames(), 4800));
    ASSERT_TRUE(waitFor([] { return qmx_audio_pending_frames() >= 4800; }));
    ASSERT_EQ(qmx_audio_pull(pcm.data(), 4800), 4800);
    int peak = 0;
    for (int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);

    // How late the microphone reaches the mixer through the server, sampled over a second.
    int64_t worstUs = 0;
    for (int i = 0; i < 20; ++i) {
        worstUs = std::max(worstUs, audio_engine().device.captureLatencyUs());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("microphone-to-mixer latency (with the sine source's own): at most %.1f ms\n", worstUs / 1000.0);
    RecordProperty("mic_to_programme_latency_us", static_cast<int>(worstUs));
}

// A source of fixed latency hands over its sound in blocks of that latency: the sine source of
// the private daemon gives two seconds at once, as network and some wireless sources do. Every
// block reaches the programme whole: once the tone is heard, no 50 ms of the programme is
// silent.
TEST_F(AudioDeviceTest, AMicrophoneOfLargeBlocksReachesTheProgrammeWhole) {
    constexpr int kRate = 48000;
    constexpr int kWindow = kRate / 20;
    ASSERT_EQ(audio_engine_start(kRate, 2), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_audio_state() & QMX_AUDIO_STATE_CAPTURE_OPEN, QMX_AUDIO_STATE_CAPTURE_OPEN);
    audio_encoder_tap_set(1);
    // Seven seconds of programme: the first block and at least two whole ones after it.
    std::vector<int16_t> programme;
    std::vector<int16_t> piece(static_cast<size_t>(kRate) * 2);
    const size_t wanted = static_cast<size_t>(7 * kRate) * 2;
    ASSERT_TRUE(waitFor(
        [&] {
            const int pending = std::min(qmx_audio_pending_frames(), kRate);
            if (pending > 0 && qmx_audio_pull(piece.data(), pending) == pending) {
                programme.insert(programme.end(), piece.begin(), piece.begin() + pending * 2);
            }
            return programme.size() >= wanted;
        },
        30000));
    std::vector<int> peaks;
    for (size_t at = 0; at + kWindow * 2 <= programme.size(); at += kWindow * 2) {
        int peak = 0;
        for (size_t i = at; i < at + kWindow * 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(programme[i])));
        peaks.push_back(peak);
    }
    const auto heard = [](int peak) { return peak > 1000; };
    const auto first = std::find_if(peaks.begin(), peaks.end(), heard);
    ASSERT_NE(first, peaks.end()) << "the microphone was never heard";
    const auto windowsAfter = peaks.end() - first;
    ASSERT_GE(windowsAfter, 4 * 20) << "the microphone was first heard only after " << (first - peaks.begin()) * 50 << " ms";
    const auto silent = std::count_if(first, peaks.end(), [&](int peak) { return !heard(peak); });
    EXPECT_EQ(silent, 0) << "of " << windowsAfter << " windows of 50 ms after the first sound";
}

TEST_F(AudioDeviceTest, MonoEngineAtItsOwnRate) {
    ASSERT_EQ(audio_engine_start(22050, 1), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_sample_rate(), 22050);
    EXPECT_EQ(qmx_audio_channels(), 1);
    EXPECT_TRUE(waitFor([] { return qmx_level(QMX_BUS_MIC) > 0.05f; }));
    EXPECT_EQ(audio_engine_start(48000, 2), 0);  // a second start only reports
    EXPECT_EQ(qmx_audio_sample_rate(), 22050);
}

TEST_F(AudioDeviceTest, LoopbackFromTheSinkMonitorFeedsTheSystemBus) {
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    // The monitor puts the microphone on the local output, which the loopback hears again.
    qmx_monitor_set(1, 1.0f);
    qmx_monitor_mic(1);
    ASSERT_EQ(qmx_system_set_enabled(1), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_system_is_enabled(), 1);
    EXPECT_EQ(qmx_audio_state() & QMX_AUDIO_STATE_LOOPBACK_RUNNING, QMX_AUDIO_STATE_LOOPBACK_RUNNING);
    EXPECT_TRUE(waitFor([] { return qmx_level(QMX_BUS_SYSTEM) > 0.05f; })) << qmx_level(QMX_BUS_SYSTEM);

    EXPECT_EQ(qmx_audio_restart(), 0);  // the loopback is reopened with the device
    EXPECT_EQ(qmx_audio_state(), 7);

    ASSERT_EQ(qmx_system_set_enabled(0), 0);
    EXPECT_EQ(qmx_system_is_enabled(), 0);
    EXPECT_EQ(qmx_audio_state() & QMX_AUDIO_STATE_LOOPBACK_RUNNING, 0);
    std::vector<int16_t> pcm(480 * 2, 1000);
    EXPECT_EQ(qmx_system_push(pcm.data(), 480, 48000, 2), -1);  // refused while disabled
}

// The only output goes away while the engine runs: the programme and the microphone go on, the
// output is told lost, and a reopen plays to the output added later without a new microphone
// stream.
TEST_F(AudioDeviceTest, ALostOutputIsToldAndReopenedOnTheNewDefault) {
    SinkSwap sinks;
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_output_reopen(), 0);  // nothing lost: nothing to do
    const int micIndex = indexOf("sources", "mic");
    ASSERT_EQ(streamsOn("source-outputs", micIndex), 1);

    ASSERT_TRUE(sinks.removeOut());
    ASSERT_TRUE(waitFor([] { return (qmx_audio_state() & QMX_AUDIO_STATE_OUTPUT_LOST) != 0; }))
        << "state " << qmx_audio_state();
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN |
                                     QMX_AUDIO_STATE_OUTPUT_LOST);
    EXPECT_EQ(qmx_audio_output_reopen(), -1);  // nowhere to play yet
    audio_encoder_tap_set(1);
    EXPECT_TRUE(waitFor([] { return qmx_audio_pending_frames() >= 4800; })) << "the programme stopped";

    ASSERT_TRUE(sinks.addReplacement("headset"));
    ASSERT_EQ(qmx_audio_output_reopen(), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    EXPECT_EQ(streamsOn("sink-inputs", indexOf("sinks", "headset")), 1);
    EXPECT_EQ(streamsOn("source-outputs", micIndex), 1) << "the microphone was opened again";
    EXPECT_EQ(qmx_audio_output_reopen(), 0);
}

// System audio records the default output's monitor and nothing else: when that output goes,
// the capture ends (the server may not move it to the microphone), is told lost with its reason,
// and the system bus stays fed only by pushes.
TEST_F(AudioDeviceTest, SystemAudioEndsWithItsOutputInsteadOfRecordingTheMicrophone) {
    SinkSwap sinks;
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_system_set_enabled(1), 0) << qmx_audio_error();
    const int micIndex = indexOf("sources", "mic");
    ASSERT_EQ(streamsOn("source-outputs", micIndex), 1);

    ASSERT_TRUE(sinks.removeOut());
    EXPECT_TRUE(waitFor([] { return (qmx_audio_state() & QMX_AUDIO_STATE_LOOPBACK_RUNNING) == 0; }))
        << "state " << qmx_audio_state();
    EXPECT_STREQ(qmx_audio_error(), "System audio capture unavailable (its output device was removed)");
    // Given the server's time to move a stream it would move.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(streamsOn("source-outputs", micIndex), 1) << pactlOutput("list short source-outputs");
    EXPECT_EQ(qmx_system_is_enabled(), 1);

    ASSERT_TRUE(sinks.addReplacement("speakers"));
    ASSERT_EQ(qmx_system_set_enabled(1), 0) << qmx_audio_error();
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "speakers.monitor")), 1);
    EXPECT_EQ(streamsOn("source-outputs", micIndex), 1);
}

// With no output at all, a new microphone still comes in: the restart opens the microphone and
// the mixing clock without any output, the programme is fed throughout, and the output joins
// on the sink added later.
TEST_F(AudioDeviceTest, AMicrophoneSwappedWhileThereIsNoOutputFeedsTheMixAndTheOutputJoinsLater) {
    SinkSwap sinks;
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    audio_encoder_tap_set(1);
    ASSERT_TRUE(sinks.removeOut());
    ASSERT_TRUE(waitFor([] { return (qmx_audio_state() & QMX_AUDIO_STATE_OUTPUT_LOST) != 0; }));

    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic2 frequency=880"), 0);
    ASSERT_TRUE(unloadModuleWith("source_name=mic "));
    ASSERT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN |
                                     QMX_AUDIO_STATE_OUTPUT_LOST);
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "mic2")), 1);
    // The programme goes on and carries the new microphone.
    EXPECT_GE(pullProgramme(4800).size(), 4800u * 2) << "the programme stopped";
    EXPECT_TRUE(waitFor([] { return qmx_level(QMX_BUS_MIC) > 0.05f; })) << qmx_level(QMX_BUS_MIC);

    ASSERT_TRUE(sinks.addReplacement("headset"));
    ASSERT_EQ(qmx_audio_output_reopen(), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    EXPECT_EQ(streamsOn("sink-inputs", indexOf("sinks", "headset")), 1);
    EXPECT_GE(pullProgramme(4800).size(), 4800u * 2) << "the programme stopped";
    audio_engine_stop();
    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic frequency=440"), 0);
    EXPECT_TRUE(unloadModuleWith("source_name=mic2 "));
}

// The microphone's source goes while the computer plays a tone: the server may not move the
// microphone's stream onto the output's monitor, so the tone never reaches the programme, and
// the microphone is told gone at once.
TEST_F(AudioDeviceTest, AMicrophoneWhoseSourceGoesNeverCarriesTheComputersSound) {
    constexpr int kRate = 48000;
    constexpr double kToneHz = 1000.0;
    ASSERT_EQ(pactl("load-module module-sine sink=out frequency=1000"), 0);
    ASSERT_EQ(audio_engine_start(kRate, 2), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    audio_encoder_tap_set(1);

    ASSERT_TRUE(unloadModuleWith("source_name=mic "));
    EXPECT_TRUE(waitFor([] { return (qmx_audio_state() & QMX_AUDIO_STATE_CAPTURE_OPEN) == 0; }))
        << "state " << qmx_audio_state();
    // What the programme held from before (the microphone's tone, cut off) goes; then two seconds
    // of programme, in windows of 50 ms.
    std::vector<int16_t> before(static_cast<size_t>(kRate) * 2);
    while (qmx_audio_pending_frames() > 0) qmx_audio_pull(before.data(), std::min(qmx_audio_pending_frames(), kRate));
    const std::vector<int16_t> programme = pullProgramme(2 * kRate);
    const int window = kRate / 20;
    double loudest = 0.0;
    for (size_t at = 0; at + static_cast<size_t>(window) * 2 <= programme.size(); at += static_cast<size_t>(window) * 2) {
        loudest = std::max(loudest, toneAmplitude(programme.data() + at, window, kToneHz, kRate));
    }
    audio_engine_stop();
    EXPECT_TRUE(unloadModuleWith("sink=out frequency=1000"));
    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic frequency=440"), 0);
    EXPECT_LT(loudest, 500.0) << "the computer's tone reached the programme through the microphone";
    std::printf("the computer's tone in the programme after the microphone went: at most %.1f of 32767\n", loudest);
}

// An open that fails lets go of every stream it made, also of one the server was still making
// when the other failed: nothing of the studio stays on the server. Each is tried a few times,
// since which answer comes first is the server's affair.
TEST_F(AudioDeviceTest, AFailedOpenLeavesNoStreamOnTheServer) {
    struct Case {
        const char* what;
        const char* playback;
        const char* capture;
    };
    PulseContext server;
    std::string reason;
    ASSERT_TRUE(server.connect("Fennix test", reason)) << reason;
    PulseStreamFormat format;
    format.rate = 48000;
    format.channels = 2;
    for (const Case& c : {Case{"no such microphone", "", "no_such_source"},
                          Case{"no such microphone, no such output", "no_such_sink", "no_such_source"},
                          Case{"no such output", "no_such_sink", "mic"}}) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 8; ++round) {
            PulseDuplexDevice device;
            std::string why;
            const auto render = [](void*, const float*, float* out, int frames) {
                std::fill(out, out + frames * 2, 0.0f);
            };
            const PulseOpenResult result = device.open(server, c.playback, c.capture, format, 480, render, nullptr, why);
            if (std::string(c.capture) == "mic") {
                // The microphone and the clock run; the output is what is missing.
                EXPECT_EQ(result, PulseOpenResult::Opened) << why;
                EXPECT_TRUE(device.outputLost());
                EXPECT_FALSE(device.captureLost());
            } else {
                EXPECT_EQ(result, PulseOpenResult::NotMade);
            }
            device.close();
        }
        EXPECT_TRUE(waitFor([] { return allStreams() == 0; }))
            << pactlOutput("list short sink-inputs") << pactlOutput("list short source-outputs");
    }
    server.disconnect();
}

TEST_F(AudioDeviceTest, SelectionFollowsTheDeviceNotItsPosition) {
    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic2 frequency=880"), 0);
    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic3 frequency=1000"), 0);
    ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_device_count(QMX_DEVICE_CAPTURE), 3);
    const int third = 2;
    const std::string wanted = qmx_device_name(QMX_DEVICE_CAPTURE, third);
    qmx_device_select(QMX_DEVICE_CAPTURE, third);
    ASSERT_EQ(qmx_audio_restart(), 0);
    EXPECT_EQ(wanted, qmx_capture_device_name());

    // The second microphone goes away: the selected one moves up a place and is still used.
    ASSERT_EQ(pactl("unload-module $(pactl list short modules | awk '/source_name=mic2/ {print $1}')"), 0);
    ASSERT_EQ(qmx_audio_restart(), 0);
    EXPECT_EQ(qmx_device_count(QMX_DEVICE_CAPTURE), 2);
    EXPECT_EQ(findDevice(QMX_DEVICE_CAPTURE, wanted), 1);
    EXPECT_EQ(wanted, qmx_capture_device_name());

    // Once it is gone too, the system default takes over; an index outside the list likewise.
    ASSERT_EQ(pactl("unload-module $(pactl list short modules | awk '/source_name=mic3/ {print $1}')"), 0);
    ASSERT_EQ(qmx_audio_restart(), 0);
    EXPECT_STREQ(qmx_capture_device_name(), qmx_device_name(QMX_DEVICE_CAPTURE, 0));
    qmx_device_select(QMX_DEVICE_CAPTURE, 7);
    ASSERT_EQ(qmx_audio_restart(), 0);
    EXPECT_EQ(qmx_audio_state(), 3);
}

TEST_F(AudioDeviceTest, WithoutMicrophoneRunsPlaybackOnly) {
    ASSERT_EQ(pactl("unload-module $(pactl list short modules | awk '/source_name=mic / {print $1}')"), 0);
    ASSERT_EQ(audio_engine_start(48000, 2), 0);
    EXPECT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN);
    EXPECT_STREQ(qmx_capture_device_name(), "");
    EXPECT_STREQ(qmx_audio_error(), "Microphone unavailable (no input device)");
    qmx_monitor_set(1, 1.0f);
    std::vector<int16_t> pcm(4800 * 2, 8000);
    EXPECT_GT(qmx_media_audio_push(pcm.data(), 4800, 48000, 2), 0);
    EXPECT_TRUE(waitFor([] { return qmx_level(QMX_BUS_MEDIA) > 0.2f; }));  // the mixer runs

    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic frequency=440"), 0);
    ASSERT_EQ(qmx_audio_restart(), 0);
    EXPECT_EQ(qmx_audio_state(), 3);
    EXPECT_STREQ(qmx_audio_error(), "");
}

// The programme keeps the wall clock's pace when the output asks for nothing at all (a
// suspended sink), with and without a microphone: the encoder gets every block of the time
// that passed, none twice.
TEST_F(AudioDeviceTest, TheProgrammeKeepsTimeWhileTheOutputAsksForNothing) {
    struct Case {
        const char* name;
        bool microphone;
    };
    for (const Case& c : {Case{"with microphone", true}, Case{"without microphone", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.microphone) {
            ASSERT_EQ(pactl("unload-module $(pactl list short modules | awk '/source_name=mic / {print $1}')"), 0);
        }
        ASSERT_EQ(audio_engine_start(48000, 2), 0) << qmx_audio_error();
        EXPECT_EQ(qmx_audio_state() & QMX_AUDIO_STATE_CAPTURE_OPEN, c.microphone ? QMX_AUDIO_STATE_CAPTURE_OPEN : 0);
        ASSERT_EQ(pactl("suspend-sink out 1"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the output has stopped asking
        audio_encoder_tap_set(1);
        std::vector<int16_t> pcm(48000 * 2);
        const auto start = std::chrono::steady_clock::now();
        const auto secondsSinceStart = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        int64_t frames = 0;
        const auto pull = [&] {
            const int pending = std::min(qmx_audio_pending_frames(), 48000);
            if (pending > 0) frames += qmx_audio_pull(pcm.data(), pending);
        };
        // Pulled as the encoder pulls, for two seconds.
        waitFor([&] {
            pull();
            return secondsSinceStart() >= 2.0;
        });
        // The programme's clock catches up however late its thread wakes on a busy machine: its
        // frames reach the time that passed (50 ms of slack for where the clock stood when the tap
        // opened). They never run ahead of it by more than the clock could owe when the tap
        // opened: a clock held up longer than a second starts again instead of catching up, so
        // at most a second of blocks (and the one being mixed) can land after the tap opened
        // though they were due before. A block mixed twice would double the count.
        const double passed = secondsSinceStart();
        waitFor(
            [&] {
                pull();
                return static_cast<double>(frames) >= (passed - 0.05) * 48000;
            },
            10000);
        const double elapsedS = secondsSinceStart();
        frames += qmx_audio_pending_frames();
        ASSERT_EQ(pactl("suspend-sink out 0"), 0);
        audio_engine_stop();
        if (!c.microphone) {
            ASSERT_EQ(pactl("load-module module-sine-source source_name=mic frequency=440"), 0);
        }
        EXPECT_GE(static_cast<double>(frames), (passed - 0.05) * 48000) << "after " << passed << " s";
        EXPECT_LE(static_cast<double>(frames), (elapsedS + 1.0 + 0.05) * 48000) << "after " << elapsedS << " s";
    }
}

TEST_F(AudioDeviceTest, NoServerFailsClearlyAndRestartRecoversOnceOneAnswers) {
    EXPECT_EQ(qmx_audio_restart(), -1);  // not started
    setenv("PULSE_SERVER", "unix:/nonexistent/fennix-no-server", 1);
    EXPECT_EQ(audio_engine_start(48000, 2), -1);
    EXPECT_STREQ(qmx_audio_error(), "Audio system could not be initialised");
    EXPECT_EQ(qmx_audio_server_answered(), -1);  // no connection: neither answered nor silent
    EXPECT_EQ(qmx_audio_state(), 0);
    EXPECT_EQ(qmx_audio_sample_rate(), 48000);
    EXPECT_EQ(qmx_devices_refresh(), -1);
    EXPECT_EQ(qmx_device_count(QMX_DEVICE_CAPTURE), 0);
    EXPECT_EQ(qmx_system_set_enabled(1), -1);
    EXPECT_STREQ(qmx_audio_error(), "System audio capture unavailable (no sound server)");
    EXPECT_EQ(qmx_system_set_enabled(0), 0);
    EXPECT_EQ(qmx_audio_restart(), -1);
    EXPECT_EQ(audio_engine_start(48000, 2), -1);

    setenv("PULSE_SERVER", server_.c_str(), 1);
    EXPECT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
    EXPECT_EQ(qmx_audio_state(), 3);
    EXPECT_EQ(qmx_audio_server_answered(), 1);
    EXPECT_STREQ(qmx_audio_error(), "");
    EXPECT_EQ(audio_engine_start(48000, 2), 0);
}

TEST_F(AudioDeviceTest, StopReturnsEverythingToZero) {
    ASSERT_EQ(audio_engine_start(48000, 2), 0);
    audio_engine_stop();
    EXPECT_EQ(qmx_audio_state(), 0);
    EXPECT_EQ(qmx_audio_sample_rate(), 0);
    EXPECT_EQ(qmx_audio_restart(), -1);
    EXPECT_EQ(qmx_level(QMX_BUS_MIC), 0.0f);
    EXPECT_EQ(qmx_media_audio_push(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(qmx_audio_pull(nullptr, 0), 0);
    ASSERT_EQ(audio_engine_start(48000, 2), 0);  // starts again
    EXPECT_EQ(qmx_audio_state(), 3);
}

}  // namespace
