// The microphone is heard in the programme right after the engine starts or restarts, also when
// the output device is slow to start asking for sound. The daemon of scripts/with-pulse.sh plays
// to a null sink, which holds about two seconds of silence before it takes the first sound of a
// new stream; a pipe source stands in for the microphone and gets a tone in real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "core/core.h"
#include "hollin.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kPieceFrames = kRate * 5 / 1000;
constexpr float kToneAmplitude = 0.5f;
// Well short of the null sink's two seconds, well beyond the device's own start-up.
constexpr int kHeardWithinMs = 1000;

std::string pactlOutput(const std::string& args) {
    std::string out;
    FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[256] = {};
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class MicStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through scripts/with-pulse.sh";
        char dirTemplate[] = "/tmp/fennix-micstart.XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
        fifo_ = dir_ + "/mic.fifo";
        module_ = pactlOutput("load-module module-pipe-source source_name=pipe_mic file=" + fifo_ +
                              " format=float32le rate=48000 channels=2");
        ASSERT_FALSE(module_.empty()) << "the pipe source could not be loaded";
        pactlOutput("set-default-source pipe_mic");
        // The daemon holds the reading end; without blocking, a full pipe only skips a piece.
        fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
        writer_ = std::thread([this] { writeTone(); });
    }

    void TearDown() override {
        audio_encoder_tap_set(0);
        audio_engine_stop();
        stop_ = true;
        if (writer_.joinable()) writer_.join();
        if (fd_ >= 0) close(fd_);
        if (!module_.empty()) pactlOutput("unload-module " + module_);
        unlink(fifo_.c_str());
        rmdir(dir_.c_str());
    }

    // A 1 kHz tone in 5 ms pieces at the pace a microphone delivers.
    void writeTone() {
        std::vector<float> piece(static_cast<size_t>(kPieceFrames) * kChannels, 0.0f);
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        for (int64_t frame = 0; !stop_.load(); frame += kPieceFrames) {
            for (int i = 0; i < kPieceFrames; ++i) {
                const float v = kToneAmplitude * std::sin(2.0 * M_PI * 1000.0 * (frame + i) / kRate);
                piece[static_cast<size_t>(i) * kChannels] = piece[static_cast<size_t>(i) * kChannels + 1] = v;
            }
            if (write(fd_, piece.data(), piece.size() * sizeof(float)) < 0 && errno != EAGAIN) break;
            deadline.tv_nsec += 5000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                ++deadline.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
        }
    }

    // Drains the encoder tap until the tone shows in it; the milliseconds that took, -1 when it
    // did not within the limit.
    static int msUntilToneInProgramme(int limitMs) {
        std::vector<int16_t> pcm(static_cast<size_t>(kRate) * kChannels);
        const int64_t startUs = core_now_us();
        while (core_now_us() - startUs < limitMs * 1000LL) {
            const int pending = std::min(qmx_audio_pending_frames(), kRate);
            if (pending > 0 && qmx_audio_pull(pcm.data(), pending) == pending) {
                for (int i = 0; i < pending * kChannels; ++i) {
                    if (std::abs(pcm[i] / 32767.0f) > kToneAmplitude / 2) {
                        return static_cast<int>((core_now_us() - startUs) / 1000);
                    }
                }
            }
            core_sleep_ms(2);
        }
        return -1;
    }

    std::string dir_;
    std::string fifo_;
    std::string module_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

TEST_F(MicStartTest, MicrophoneReachesTheProgrammeRightAfterStartAndRestart) {
    ASSERT_EQ(audio_engine_start(kRate, kChannels), 0) << qmx_audio_error();
    ASSERT_EQ(qmx_audio_state(), QMX_AUDIO_STATE_DEVICE_OPEN | QMX_AUDIO_STATE_CAPTURE_OPEN);
    audio_encoder_tap_set(1);
    const int afterStartMs = msUntilToneInProgramme(kHeardWithinMs);
    EXPECT_GE(afterStartMs, 0) << "the microphone stayed out of the programme after the start";

    ASSERT_EQ(qmx_audio_restart(), 0) << qmx_audio_error();
    std::vector<int16_t> stale(static_cast<size_t>(kRate) * kChannels);
    while (qmx_audio_pending_frames() > 0) qmx_audio_pull(stale.data(), std::min(qmx_audio_pending_frames(), kRate));
    const int afterRestartMs = msUntilToneInProgramme(kHeardWithinMs);
    EXPECT_GE(afterRestartMs, 0) << "the microphone stayed out of the programme after the restart";
    std::printf("microphone in the programme %d ms after start, %d ms after restart\n", afterStartMs, afterRestartMs);
}

}  // namespace
