// The programme's sound timeline under load: BENCH_TIMELINE_SECONDS (60 by default) of
// programme sound and picture encoded by the real session (mixer on a PulseAudio daemon, run
// with scripts/with-pulse.sh) while one busy process per core keeps every core loaded. Every
// five seconds the picture turns bright and a tone starts at the same moment. Reports AAC
// blocks dropped or repeated (time stamps not one block apart), the timeline's jumps, the
// number of clock corrections and the largest, and the largest offset between a bright
// picture and its tone. Goal: nothing dropped or repeated, offsets within ±40 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/cpu_load.h"
#include "hollin/encoder/encoder_test_support.h"

namespace {

using namespace encoder_test;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
constexpr int kRate = 48000;
constexpr int64_t kCueEveryUs = 5000000;
constexpr int64_t kCueLengthUs = 400000;

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void BM_AudioTimelineUnderLoad(benchmark::State& state) {
    const int seconds = envInt("BENCH_TIMELINE_SECONDS", 60);
    for (auto _ : state) {
        qmx_init(kRate, 2, kWidth, kHeight, kFps);
        if (qmx_audio_sample_rate() != kRate) {
            state.SkipWithError("the audio engine did not start (run through scripts/with-pulse.sh)");
            qmx_shutdown();
            return;
        }
        const int source = qmx_source_create(3, "picture");
        const int scene = qmx_scene_create("programme");
        qmx_scene_add_layer(scene, source, 0, 0, 1, 1, 1, 0);
        qmx_program_set(scene, 0, 0);
        for (int i = 0; i < 500 && qmx_level(QMX_BUS_MIC) <= 0.0f; ++i) core_sleep_ms(10);
        qmx_bus_set_mute(QMX_BUS_MIC, 1);
        logLines();

        CpuLoad load(0);  // every core busy
        qmx_encoder_start(800, 128, 1, 0, 0, 1);
        std::vector<Packet> packets;
        std::vector<int64_t> cues;
        std::vector<int> cueBacklogMs;  // sound already waiting in the media ring when each tone is pushed
        std::vector<int16_t> pcm(960 * 2);
        std::vector<std::string> lines;
        const int64_t startUs = core_now_us();
        const int64_t endUs = startUs + static_cast<int64_t>(seconds) * 1000000;
        int64_t nextCueUs = startUs + 2000000;
        int64_t cueUs = -kCueEveryUs;
        int64_t nextPictureUs = 0;
        int64_t nextSoundUs = startUs;
        int64_t toneFrames = 0;
        while (core_now_us() < endUs) {
            const int64_t now = core_now_us();
            if (now >= nextCueUs) {
                cueUs = now;
                cues.push_back(now);
                cueBacklogMs.push_back(qmx_media_audio_buffered_ms());
                nextCueUs += kCueEveryUs;
                nextPictureUs = now;
                nextSoundUs = now;
                toneFrames = 0;
            }
            const bool cued = now - cueUs < kCueLengthUs;
            if (now >= nextPictureUs) {
                std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4, cued ? 255 : 16);
                qmx_source_push_rgba(source, px.data(), kWidth, kHeight, 0, 0, now);
                nextPictureUs = now + 1000000 / kFps;
            }
            if (now >= nextSoundUs) {
                for (int i = 0; i < 960; ++i, ++toneFrames) {
                    const double s = cued ? 12000 * std::sin(2 * M_PI * 1000.0 * toneFrames / kRate) : 0.0;
                    pcm[i * 2] = pcm[i * 2 + 1] = static_cast<int16_t>(s);
                }
                qmx_media_audio_push(pcm.data(), 960, kRate, 2);
                nextSoundUs += 20000;
            }
            std::vector<Packet> got = drain();
            packets.insert(packets.end(), got.begin(), got.end());
            for (std::string& line : logLines()) lines.push_back(std::move(line));
            core_sleep_ms(2);
        }
        qmx_encoder_stop();
        for (std::string& line : logLines()) lines.push_back(std::move(line));
        std::vector<Packet> rest = drain();
        packets.insert(packets.end(), rest.begin(), rest.end());

        const std::vector<Packet> video = ofKind(packets, QMX_PKT_H264);
        const std::vector<Packet> audio = ofKind(packets, QMX_PKT_AAC);
        // Blocks not one block after the last: a gap (dropped or jumped) or an overlap (repeated).
        int dropped = 0;
        int repeated = 0;
        for (size_t i = 1; i < audio.size(); ++i) {
            const int64_t step = audio[i].ptsUs - audio[i - 1].ptsUs;
            if (step > 21333 + 3) ++dropped;
            if (step < 21333 - 3) ++repeated;
        }
        // Picture onsets and tone onsets, paired with the cues.
        std::vector<int64_t> brightUs;
        Decoder h264("h264");
        bool bright = false;
        for (const Packet& p : video) {
            if (h264.decode(p.data) <= 0) continue;
            const bool now = h264.lumaMean > 128.0;
            if (now && !bright) brightUs.push_back(p.ptsUs);
            bright = now;
        }
        std::vector<int64_t> toneUs;
        if (!packets.empty() && packets[0].kind == QMX_PKT_AAC_CONFIG) {
            Decoder aac("aac", packets[0].data);
            bool sounding = false;
            for (const Packet& p : audio) {
                if (aac.decode(p.data) <= 0) continue;
                for (size_t i = 0; i < aac.lastSamples.size(); ++i) {
                    const bool loud = std::fabs(aac.lastSamples[i]) > 0.1f;
                    if (loud && !sounding) toneUs.push_back(p.ptsUs + static_cast<int64_t>(i) * 1000000 / kRate);
                    if (loud) sounding = true;
                }
                float peak = 0.0f;
                for (float v : aac.lastSamples) peak = std::max(peak, std::fabs(v));
                if (peak < 0.01f) sounding = false;
            }
        }
        int64_t largestOffsetUs = 0;
        int64_t largestTimelineUs = 0;
        int largestBacklogMs = 0;
        int pairs = 0;
        for (size_t c = 0; c < cues.size(); ++c) {
            const int64_t cue = cues[c];
            auto near = [cue](const std::vector<int64_t>& onsets) {
                int64_t best = -1;
                for (int64_t t : onsets)
                    if (std::llabs(t - cue) < 1000000 && (best < 0 || std::llabs(t - cue) < std::llabs(best - cue))) best = t;
                return best;
            };
            const int64_t picture = near(brightUs);
            const int64_t tone = near(toneUs);
            if (picture < 0 || tone < 0) continue;
            ++pairs;
            largestOffsetUs = std::max<int64_t>(largestOffsetUs, std::llabs(tone - picture));
            // The tone queues behind what the pusher had already pushed; without that wait the
            // offset is the timeline's own.
            const int backlogMs = cueBacklogMs[c];
            largestBacklogMs = std::max(largestBacklogMs, backlogMs);
            largestTimelineUs = std::max<int64_t>(largestTimelineUs, std::llabs(tone - picture - backlogMs * 1000));
            std::printf("cue at %6.2f s: tone %+6.1f ms after the picture (picture %+5.1f ms, tone %+6.1f ms after "
                        "the cue; %d ms waited in the media ring)\n",
                        (cue - startUs) / 1e6, (tone - picture) / 1000.0, (picture - cue) / 1000.0,
                        (tone - cue) / 1000.0, backlogMs);
        }
        int corrections = 0;
        int largestPpm = 0;
        int jumps = 0;
        int held = 0;
        for (const std::string& line : lines) {
            int ppm = 0;
            const char* at = std::strstr(line.c_str(), "correcting by ");
            if (at && std::sscanf(at, "correcting by %d", &ppm) == 1) {
                ++corrections;
                largestPpm = std::max(largestPpm, std::abs(ppm));
            }
            const char* largest = std::strstr(line.c_str(), "(largest ");
            if (largest && std::sscanf(largest, "(largest %d ppm)", &ppm) == 1) largestPpm = std::max(largestPpm, ppm);
            if (std::strstr(line.c_str(), "the timeline moves on")) ++jumps;
            if (std::strstr(line.c_str(), "holding it")) ++held;  // (a streak of blocks left out)
            if (std::strstr(line.c_str(), "aac: ")) std::printf("%s\n", line.c_str());
        }
        state.counters["audio_blocks"] = static_cast<double>(audio.size());
        // Blocks encoded against the blocks the elapsed time holds: sound left out without a
        // gap in the time stamps shows here.
        if (audio.size() > 1) {
            const double elapsedBlocks = (audio.back().ptsUs - audio.front().ptsUs) / 1e6 * kRate / 1024.0 + 1.0;
            const double wallBlocks = (audio.back().readUs - audio.front().readUs) / 1e6 * kRate / 1024.0 + 1.0;
            state.counters["blocks_vs_wall_clock"] = static_cast<double>(audio.size()) - wallBlocks;
            state.counters["blocks_vs_time_stamps"] = static_cast<double>(audio.size()) - elapsedBlocks;
        }
        state.counters["blocks_dropped"] = dropped + held;
        state.counters["blocks_repeated"] = repeated;
        state.counters["timeline_jumps"] = jumps;
        state.counters["corrections"] = corrections;
        state.counters["largest_correction_ppm"] = largestPpm;
        state.counters["cues_measured"] = pairs;
        state.counters["largest_av_offset_ms"] = largestOffsetUs / 1000.0;
        state.counters["largest_media_backlog_ms"] = largestBacklogMs;
        state.counters["largest_av_offset_less_backlog_ms"] = largestTimelineUs / 1000.0;
        qmx_shutdown();
    }
}

BENCHMARK(BM_AudioTimelineUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
