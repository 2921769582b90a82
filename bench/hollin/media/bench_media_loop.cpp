// A looping clip's worst wait between two pictures, measured on the wall clock: how long the
// picture stands still where the player goes round from the end to the start. A speed figure of
// the machine as much as of the player, so it is measured here and not asserted by a test.
// Reported as `worst_gap_ms`; a picture lasts 40 ms, and the player aims at no more than that.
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

// A one-second test pattern at 25 pictures a second, made once per run.
std::string clip(const std::string& extension) {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennix-bench-media.XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    const std::string path = dir + "/one_second." + extension;
    if (!std::filesystem::exists(path)) {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=1 "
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
    video_start_threadless(320, 180, 25);
    const int source = qmx_source_create(2, "clip");
    double worstGapS = 0.0;
    for (auto _ : state) {
        if (qmx_media_open(source, path.c_str()) != 0) {
            state.SkipWithError("the clip did not open");
            break;
        }
        qmx_media_set_loop(1);
        qmx_media_play();
        int seen = qmx_source_frames(source);
        double lastPictureS = -1.0;
        const double untilS = core_now_seconds() + 2.6;  // the loop point passes twice
        while (core_now_seconds() < untilS) {
            const int now = qmx_source_frames(source);
            const double t = core_now_seconds();
            if (now != seen) {
                if (lastPictureS >= 0.0) worstGapS = std::max(worstGapS, t - lastPictureS);
                lastPictureS = t;
                seen = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        qmx_media_stop();
    }
    state.counters["worst_gap_ms"] = worstGapS * 1000.0;
    qmx_source_destroy(source);
    compositor_stop();
    video_set_clock(nullptr);
    audio_engine_stop();
}

BENCHMARK_CAPTURE(BM_LoopGap, mp4, std::string("mp4"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopGap, transport_stream, std::string("ts"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
