// A 1080p30 programme with audio through the real encoder session: the compositor's thread,
// the mixer on a PulseAudio daemon (run with scripts/with-pulse.sh), libx264 at its low-latency
// settings and the AAC encoder. Reports frames dropped, the encoder load, process CPU per
// second of programme (with and without the painting of its test picture), and the latency
// from a frame's composition time to its packet in the queue, while a load generator keeps all
// but two cores busy. BENCH_ENCODE_SECONDS sets the length (60 by default). The packets are
// read as the broadcast worker reads them: woken by the queue's wait descriptor, never by
// polling.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/support/cpu_load.h"
#include "core/core.h"
#include "hollin.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kRate = 48000;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A gradient with a bar that moves a little every frame, and a blue that changes in every pixel
// every frame (as a camera's noise does). The gradient is worked out once: painting is the
// benchmark's own work, not the programme's, and a per-pixel division cost 5 ms a frame (about
// 0.15 core at 30 pictures a second) counted in the figures.
class TestPicture {
public:
    TestPicture() : gradient_(static_cast<size_t>(kWidth) * kHeight) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                gradient_[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint32_t>(x * 255 / kWidth) | static_cast<uint32_t>(y * 255 / kHeight) << 8 | 0xFF000000u;
            }
        }
    }
    // RGBA bytes, kWidth x kHeight.
    void paint(std::vector<uint8_t>& px, int frame) const {
        const int barX = (frame * 12) % kWidth;
        const int barEnd = std::min(barX + 160, kWidth);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(&px[static_cast<size_t>(y) * kWidth * 4]);
            const uint32_t* base = &gradient_[static_cast<size_t>(y) * kWidth];
            const auto start = static_cast<uint32_t>(y + frame);
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t redGreen = x >= barX && x < barEnd ? 0xFF00E6E6u : base[x];
                row[x] = redGreen | ((start + static_cast<uint32_t>(x)) & 0xFFu) << 16;
            }
        }
    }

private:
    std::vector<uint32_t> gradient_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1)))];
}

void BM_Encode1080p30Programme(benchmark::State& state) {
    const char* env = std::getenv("BENCH_ENCODE_SECONDS");
    const double seconds = env ? std::max(1.0, std::atof(env)) : 60.0;
    qmx_init(kRate, 2, kWidth, kHeight, kFps);
    const int source = qmx_source_create(3, "programme");
    const int scene = qmx_scene_create("show");
    qmx_scene_add_layer(scene, source, 0, 0, 1, 1, 1, 0);
    qmx_program_set(scene, 0, 0);
    for (int i = 0; i < 500 && qmx_level(QMX_BUS_MIC) <= 0.0f; ++i) core_sleep_ms(10);

    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
    const TestPicture picture;
    std::vector<int16_t> tone(960 * 2);
    std::vector<uint8_t> payload(4 << 20);
    std::vector<double> latencyMs;
    std::vector<double> loads;
    int videoPackets = 0;
    int audioPackets = 0;
    double cpuPerSecond = 0;
    double paintPerSecond = 0;
    CpuLoad load;
    const int waitFd = qmx_pkt_wait_fd();
    for (auto _ : state) {
        if (qmx_encoder_start(6000, 160, 2, 1, 0, 1) != 0) {
            state.SkipWithError(qmx_encoder_error());
            break;
        }
        const int droppedBefore = qmx_stats_frames_dropped();
        const double cpu0 = processCpuSeconds();
        const int64_t startUs = core_now_us();
        const int64_t endUs = startUs + static_cast<int64_t>(seconds * 1e6);
        int64_t nextPictureUs = startUs;
        int64_t nextToneUs = startUs;
        int64_t nextLoadUs = startUs + 1000000;
        int frame = 0;
        int64_t toneFrames = 0;
        double paintSeconds = 0;
        while (core_now_us() < endUs) {
            const int64_t now = core_now_us();
            if (now >= nextPictureUs) {
                const double paint0 = threadCpuSeconds();
                picture.paint(px, frame++);
                paintSeconds += threadCpuSeconds() - paint0;
                qmx_source_push_rgba(source, px.data(), kWidth, kHeight, 0, 0, now);
                nextPictureUs += 1000000 / kFps;
            }
            if (now >= nextToneUs) {
                for (int i = 0; i < 960; ++i, ++toneFrames) {
                    const auto s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * toneFrames / kRate));
                    tone[i * 2] = s;
                    tone[i * 2 + 1] = s;
                }
                qmx_media_audio_push(tone.data(), 960, kRate, 2);
                nextToneUs += 20000;
            }
            if (now >= nextLoadUs) {
                loads.push_back(qmx_stats_encoder_load());
                nextLoadUs += 1000000;
            }
            int kind = 0;
            int64_t ptsUs = 0;
            int size = 0;
            while (qmx_pkt_peek(&kind, nullptr, &ptsUs, nullptr, &size) == 1) {
                if (size > static_cast<int>(payload.size())) payload.resize(static_cast<size_t>(size));
                qmx_pkt_read(payload.data(), static_cast<int>(payload.size()));
                if (kind == QMX_PKT_H264) {
                    ++videoPackets;
                    latencyMs.push_back((core_now_us() - ptsUs) / 1000.0);
                } else if (kind == QMX_PKT_AAC) {
                    ++audioPackets;
                }
            }
            // Until a packet arrives or the next picture or tone is due.
            const int64_t nextUs = std::min(nextPictureUs, nextToneUs);
            const int64_t waitUs = nextUs - core_now_us();
            if (waitUs > 0) {
                uint64_t count = 0;
                while (read(waitFd, &count, sizeof count) > 0) {
                }
                if (qmx_pkt_count() == 0) {
                    pollfd p{waitFd, POLLIN, 0};
                    poll(&p, 1, static_cast<int>((waitUs + 999) / 1000));
                }
            }
        }
        cpuPerSecond = (processCpuSeconds() - cpu0) / seconds;
        paintPerSecond = paintSeconds / seconds;
        state.counters["frames_dropped"] = qmx_stats_frames_dropped() - droppedBefore;
        qmx_encoder_stop();
    }
    double loadSum = 0;
    for (double l : loads) loadSum += l;
    state.counters["programme_s"] = seconds;
    state.counters["video_packets"] = videoPackets;
    state.counters["audio_packets"] = audioPackets;
    state.counters["encoder_load_mean"] = loads.empty() ? 0 : loadSum / loads.size();
    state.counters["cpu_s_per_programme_s"] = cpuPerSecond;
    // A camera's pictures arrive made: painting the test picture is this benchmark's own work.
    // studio_cores is the process's CPU without it (pushing the picture stays counted).
    state.counters["paint_cores"] = paintPerSecond;
    state.counters["studio_cores"] = cpuPerSecond - paintPerSecond;
    state.counters["latency_p50_ms"] = percentile(latencyMs, 0.5);
    state.counters["latency_p95_ms"] = percentile(latencyMs, 0.95);
    state.counters["latency_max_ms"] = percentile(latencyMs, 1.0);
    qmx_shutdown();
}
BENCHMARK(BM_Encode1080p30Programme)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace


