// A looping clip's worst wait between two pictures, measured on the wall clock: how long the
// picture stands still where the player goes round from the end to the start. A speed figure of
// the machine as much as of the player, so it is measured here and not asserted by a test.
// Reported as `loop_gap_ms` (the worst gap across the loop point) beside `other_gap_ms` (the worst
// gap anywhere else, what the machine itself adds); the clip runs at 30 pictures a second, a
// picture lasts 33.3 ms (`aim_ms`), and the loop point aims at no more than that: no picture
// shown twice where the clip goes round.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/core.h"
#include "hollin.h"
#include "video/compositor_seam.h"

namespace {

double gNowS = 1000.0;
double benchClock() { return gNowS; }

constexpr int kFps = 30;

// A one-second test pattern at 30 pictures a second, made once per run.
std::string clip(const std::string& extension) {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennix-bench-media.XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    const std::string path = dir + "/one_second." + extension;
    if (!std::filesystem::exists(path)) {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=1 "
            "-c:v libx264 -pix_fmt yuv420p '" + path + "'";
        if (std::system(command.c_str()) != 0) return std::string();
    }
    return path;
}

void BM_LoopGap(benchmark::State& state, const std::string& extension) {
    const std::string path = clip(extension);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    ::setenv("PULSE_SERVER", "unix:/nonexistent/fennix-bench-no-server", 1);
    video_set_clock(&benchClock);
    video_start_threadless(320, 180, kFps);
    const int source = qmx_source_create(2, "clip");
    double loopGapS = 0.0;
    double otherGapS = 0.0;
    int loops = 0;
    for (auto _ : state) {
        if (qmx_media_open(source, path.c_str()) != 0) {
            state.SkipWithError("the clip did not open");
            break;
        }
        qmx_media_set_loop(1);
        qmx_media_play();
        int seen = qmx_source_frames(source);
        double lastPictureS = -1.0;
        double lastPositionS = 0.0;
        const double untilS = core_now_seconds() + 2.6;  // the loop point passes twice
        while (core_now_seconds() < untilS) {
            const int now = qmx_source_frames(source);
            const double t = core_now_seconds();
            const double position = qmx_media_position();
            if (now != seen) {
                // The clip's position went back since the picture before: this one began a round.
                const bool wentRound = position < lastPositionS;
                if (lastPictureS >= 0.0) {
                    double& worst = wentRound ? loopGapS : otherGapS;
                    worst = std::max(worst, t - lastPictureS);
                    if (wentRound) ++loops;
                }
                lastPictureS = t;
                lastPositionS = position;
                seen = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        qmx_media_stop();
    }
    state.counters["loop_gap_ms"] = loopGapS * 1000.0;
    state.counters["other_gap_ms"] = otherGapS * 1000.0;
    state.counters["aim_ms"] = 1000.0 / kFps;
    state.counters["loops"] = loops;
    qmx_source_destroy(source);
    compositor_stop();
    video_set_clock(nullptr);
    audio_engine_stop();
}

BENCHMARK_CAPTURE(BM_LoopGap, mp4, std::string("mp4"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopGap, transport_stream, std::string("ts"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
