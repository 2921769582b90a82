// Microphone to programme through the sound server: a pipe source on the server stands in for
// the microphone, fed in real time (5 ms pieces of silence) by a writer thread that puts a
// single-frame impulse in it every 300 ms and notes the core clock as it writes it. Each
// impulse has its own height, so an arrival is matched to its impulse even when some are lost
// or late. The main thread drains the encoder tap every millisecond and notes when each
// impulse arrives in the programme. Reports the median and the largest delay in ms (counters
// median_ms, max_ms) and the impulses that never arrived (lost).
//
// Needs a PulseAudio daemon of its own: run through scripts/with-pulse.sh (the benchmark loads
// the pipe source into that daemon and makes it the default microphone).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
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
constexpr int kImpulseEveryPieces = 60;  // 300 ms
constexpr int kImpulses = 40;
constexpr float kImpulseBase = 0.3f;
constexpr float kImpulseStep = 0.015f;  // impulse k is kImpulseBase + k * kImpulseStep high
constexpr int kWarmUpPieces = 200;  // 1 s before the first impulse

std::string pactlOutput(const std::string& args) {
    std::string out;
    FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[256];
    while (fgets(buf, sizeof(buf), pipe)) out += buf;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

void sleepUntil(timespec& deadline, long addNs) {
    deadline.tv_nsec += addNs;
    while (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
}

void BM_MicToProgrammeLatency(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("run through scripts/with-pulse.sh");
        return;
    }
    char dirTemplate[] = "/tmp/fennix-latency.XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string dir = dirTemplate;
    const std::string fifo = dir + "/mic.fifo";
    const std::string module = pactlOutput("load-module module-pipe-source source_name=latency_mic file=" + fifo +
                                           " format=float32le rate=48000 channels=2");
    if (module.empty()) {
        rmdir(dir.c_str());
        state.SkipWithError("the pipe source could not be loaded");
        return;
    }
    pactlOutput("set-default-source latency_mic");
    const int fd = open(fifo.c_str(), O_WRONLY);

    std::vector<double> delaysMs;
    int lost = 0;
    for (auto _ : state) {
        if (fd < 0 || audio_engine_start(kRate, kChannels) != 0) {
            state.SkipWithError(qmx_audio_error());
            break;
        }
        audio_encoder_tap_set(1);

        std::mutex sentMutex;  // guards sentUs; nothing else is taken while it is held
        std::vector<int64_t> sentUs;  // by impulse number
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            std::vector<float> silence(static_cast<size_t>(kPieceFrames) * kChannels, 0.0f);
            std::vector<float> impulse = silence;
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            for (int piece = 0; !stop.load(); ++piece) {
                const int sinceWarmUp = piece - kWarmUpPieces;
                const bool withImpulse = sinceWarmUp >= 0 && sinceWarmUp % kImpulseEveryPieces == 0 &&
                                         sinceWarmUp / kImpulseEveryPieces < kImpulses;
                const std::vector<float>& data = withImpulse ? impulse : silence;
                if (withImpulse) {
                    const int number = sinceWarmUp / kImpulseEveryPieces;
                    impulse[0] = impulse[1] = kImpulseBase + number * kImpulseStep;
                    std::lock_guard<std::mutex> lock(sentMutex);
                    sentUs.push_back(core_now_us());
                }
                if (write(fd, data.data(), data.size() * sizeof(float)) < 0) break;
                sleepUntil(deadline, 5000000L);
            }
        });

        std::vector<int16_t> tap(static_cast<size_t>(kRate) * kChannels);
        std::vector<int64_t> arrivedUs(kImpulses, -1);  // by impulse number
        const int64_t startUs = core_now_us();
        const int64_t limitUs = startUs + (kWarmUpPieces * 5 + kImpulses * 300 + 2000) * 1000LL;
        while (core_now_us() < limitUs) {
            const int pending = std::min(qmx_audio_pending_frames(), kRate);
            if (pending > 0 && qmx_audio_pull(tap.data(), pending) == pending) {
                const int64_t nowUs = core_now_us();
                for (int i = 0; i < pending; ++i) {
                    const float v = tap[static_cast<size_t>(i) * kChannels] / 32767.0f;
                    if (v < kImpulseBase - kImpulseStep / 2) continue;
                    const int number = static_cast<int>(std::lround((v - kImpulseBase) / kImpulseStep));
                    if (number >= 0 && number < kImpulses && arrivedUs[number] < 0) arrivedUs[number] = nowUs;
                }
            }
            if (arrivedUs.back() >= 0) break;
            core_sleep_ms(1);
        }
        stop = true;
        writer.join();
        audio_encoder_tap_set(0);
        audio_engine_stop();

        std::lock_guard<std::mutex> lock(sentMutex);
        for (size_t i = 0; i < sentUs.size() && i < arrivedUs.size(); ++i) {
            if (arrivedUs[i] >= 0) delaysMs.push_back((arrivedUs[i] - sentUs[i]) / 1000.0);
        }
        lost += kImpulses - static_cast<int>(delaysMs.size());
    }
    if (fd >= 0) close(fd);
    pactlOutput("unload-module " + module);
    unlink(fifo.c_str());
    rmdir(dir.c_str());
    state.counters["lost"] = lost;
    if (delaysMs.empty()) {
        state.SkipWithError("no impulse reached the programme");
        return;
    }

    std::sort(delaysMs.begin(), delaysMs.end());
    state.counters["median_ms"] = delaysMs[delaysMs.size() / 2];
    state.counters["min_ms"] = delaysMs.front();
    state.counters["max_ms"] = delaysMs.back();
}
BENCHMARK(BM_MicToProgrammeLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
