// Throughput of the Annex-B to length-prefixed conversion and of the
// fragmented MP4 writer, with synthetic access units of realistic sizes.

#include "services/streaming/h264.h"
#include "services/streaming/mp4_writer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <random>

namespace {

// Builds synthetic Annex-B access units and times two stages on them: the tracker turning a unit
// into a length-prefixed body, and the MP4 writer storing such bodies with audio. The second
// benchmark converts its frames before the timed loop, so only the writer is measured there.
QByteArray slice(int type, int bytes, std::mt19937& random)
{
    QByteArray unit(bytes, '\0');
    unit[0] = char(type == 5 ? 0x65 : 0x41);
    for (int i = 1; i < bytes; ++i)
        unit[i] = char(1 + random() % 255);  // no accidental start codes
    return unit;
}

QByteArray accessUnit(int frameBytes, bool key, std::mt19937& random)
{
    QByteArray au = QByteArray::fromHex("000000010910");
    if (key)
        au += QByteArray::fromHex("000000016764001facd9") + QByteArray::fromHex("0000000168ebe3cb");
    // The unit is a little larger than frameBytes: a key frame gains 28 bytes, so 10240 becomes
    // 10268.
    au += QByteArray::fromHex("00000001") + slice(key ? 5 : 1, frameBytes, random);
    return au;
}

void BM_AnnexBToBody(benchmark::State& state)
{
    std::mt19937 random(7);
    const QByteArray au = accessUnit(int(state.range(0)), true, random);
    H264Tracker tracker;
    for (auto _ : state) {
        H264FeedResult result = tracker.feed(au, false);
        benchmark::DoNotOptimize(result.body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * au.size());
}
BENCHMARK(BM_AnnexBToBody)->Arg(10 * 1024)->Arg(200 * 1024);

// One second of 6 Mbit/s 30 fps video with 48 kHz AAC per iteration, written to disk.
void BM_FragmentWriter(benchmark::State& state)
{
    std::mt19937 random(11);
    // Declared before the writer, so the directory is removed only after the writer is destroyed.
    QTemporaryDir dir;
    H264Tracker tracker;
    std::vector<QByteArray> bodies;
    for (int i = 0; i < 30; ++i)
        bodies.push_back(tracker.feed(accessUnit(i == 0 ? 80000 : 22000, i == 0, random), false).body);
    const QByteArray aac(380, 'a');
    Mp4Writer writer(dir.filePath("bench.mp4"), 1920, 1080, 30, 48000, 2);
    if (!writer.open()) {
        state.SkipWithError("cannot open");
        return;
    }
    // Dereferenced unchecked: it relies on the key frame fed first above, which carries the
    // parameter sets.
    writer.setAvcC(*tracker.avcC());
    writer.setAudioConfig(QByteArray::fromHex("1190"));
    int64_t frame = 0;
    int64_t audioFrame = 0;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i, ++frame) {
            // The frame count runs on across iterations, so timestamps keep rising although the
            // same 30 bodies are reused.
            const int64_t dtsUs = frame * 33333;
            writer.addVideo(bodies[std::size_t(i)], dtsUs, i == 0, dtsUs);
            // Audio catches up with the video time: the frame at 33333 brings audio 21333, the one
            // at 66666 brings 42666 and 64000.
            for (; audioFrame * 1024 * 1000000 / 48000 <= dtsUs; ++audioFrame)
                writer.addAudio(aac, audioFrame * 1024 * 1000000 / 48000);
        }
    }
    writer.close();
    // Read after close(), so bytes written on closing would count too.
    state.SetBytesProcessed(writer.bytes());
    state.counters["fragments_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FragmentWriter)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
