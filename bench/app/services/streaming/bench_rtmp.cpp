// Publishing throughput of the RTMP client against a local nginx: 60 s of a 6 Mbit/s stream
// (30 fps H.264-sized frames with a key frame every 2 s, and 128 kbps AAC-sized frames) sent as
// fast as the server takes it. Reports the bytes on the wire against the media bytes and the
// process CPU time per second of media. Run it through the server script:
//   scripts/with-nginx-rtmp.sh build-<dir>/bench/bench_rtmp

#include "services/streaming/rtmp_client.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <ctime>
#include <functional>
#include <random>

namespace {

// Connects an RTMP client to the local server, sends metadata and codec configurations, then
// pushes prebuilt video and audio frames in timestamp order without pacing them to real time.
// Everything runs on one thread, so the client moves data only while the benchmark turns the Qt
// event loop, in the connect wait, the backlog wait and the final drain. CPU time is taken from
// after the connect to the end of the drain, and the byte totals add up over the iterations.
constexpr int kSeconds = 60;
constexpr int kFps = 30;
constexpr int kVideoKbps = 6000;
constexpr int kSampleRate = 48000;
constexpr int kAudioKbps = 128;
constexpr int64_t kMaxQueuedBytes = 1024 * 1024;  // what the worker would let pile up, at most

QCoreApplication& app()
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // the application object, which is never deleted.
    static int argc = 1;
    static char name[] = "bench_rtmp";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Tested once more, so a condition met by the last turn of the event loop counts even if the
    // time has run out.
    return condition();
}

// A length-prefixed access unit of the given size holding one slice.
QByteArray accessUnit(int bytes, bool key, std::mt19937& random)
{
    QByteArray unit(bytes, '\0');
    // Big-endian length of what follows the four prefix bytes: 100000 bytes in all give 99996,
    // stored as 00 01 86 9c. The length marks the end of the unit, so the random payload may hold
    // any byte values. The size must be at least 5.
    const uint32_t nalBytes = uint32_t(bytes - 4);
    unit[0] = char(nalBytes >> 24);
    unit[1] = char(nalBytes >> 16);
    unit[2] = char(nalBytes >> 8);
    unit[3] = char(nalBytes);
    unit[4] = char(key ? 0x65 : 0x41);
    for (int i = 5; i < bytes; ++i)
        unit[i] = char(random());
    return unit;
}

void BM_PublishToNginx(benchmark::State& state)
{
    app();
    const QString port = qEnvironmentVariable("FENNIX_RTMP_PORT");
    if (port.isEmpty()) {
        state.SkipWithError("run through scripts/with-nginx-rtmp.sh");
        return;
    }
    std::mt19937 random(5);
    const int gop = 2 * kFps;
    const int frameAverage = kVideoKbps * 1000 / 8 / kFps;
    const int keyBytes = 4 * frameAverage;
    // Key frames are four times the average, and the others shrink to keep the bit rate: 25000 on
    // average gives 100000 for a key frame and (1500000 - 100000) / 59 = 23728 for each of the
    // rest.
    const int interBytes = (frameAverage * gop - keyBytes) / (gop - 1);
    const QByteArray keyFrame = accessUnit(keyBytes, true, random);
    const QByteArray interFrame = accessUnit(interBytes, false, random);
    // 1024 samples a frame: 16000 bytes/s * 1024 / 48000 = 341 bytes, rounded down.
    const int audioFrameBytes = kAudioKbps * 1000 / 8 * 1024 / kSampleRate;
    QByteArray audioFrame(audioFrameBytes, '\x21');
    const QByteArray avcC = QByteArray::fromHex("0164001fffe100176764001facd9405005bb011000000300100000030300f1831960"
                                                "01000568ebe3cb22c0");
    const QByteArray audioConfig = QByteArray::fromHex("1190");

    const int videoFrames = kSeconds * kFps;
    const int audioFrames = kSeconds * kSampleRate / 1024;
    int64_t mediaBytes = 0;
    int64_t wireBytes = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        RtmpClient client([](const QString&) {}, "rtmp://127.0.0.1:" + port + "/bench", "bench_stream");
        bool finished = false;
        QString error;
        client.connect([&](const QString& result) {
            finished = true;
            error = result;
        });
        // The callback only runs while events are processed; an empty result means connected.
        if (!waitUntil([&] { return finished; }, 10000) || !error.isEmpty()) {
            state.SkipWithError(("connect failed: " + error).toUtf8().constData());
            return;
        }
        const double cpuStart = cpuSeconds();
        client.sendMetadata(2, kAudioKbps, kSampleRate, kFps, 1080, kVideoKbps, 1920);
        client.sendVideoConfig(avcC, 0);
        client.sendAudioConfig(audioConfig, 0);
        int v = 0;
        int a = 0;
        while (v < videoFrames || a < audioFrames) {
            // Holds the sender back while the backlog is over the limit. The test comes before
            // each send, so one more frame can still go past it. A connection that is no longer
            // live ends the wait, since its queue might never empty.
            while (client.queuedBytes() > kMaxQueuedBytes && client.state() == RtmpState::Live)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const int64_t videoMs = int64_t(v) * 1000 / kFps;
            const int64_t audioMs = int64_t(a) * 1024 * 1000 / kSampleRate;
            // The earlier timestamp goes first and video wins a tie: video 0, audio 0, audio 21,
            // video 33, audio 42. Once one kind runs out, the other is sent to its end.
            if (v < videoFrames && (a >= audioFrames || videoMs <= audioMs)) {
                const QByteArray& frame = v % gop == 0 ? keyFrame : interFrame;
                client.sendVideo(frame, videoMs, v % gop == 0, videoMs);
                mediaBytes += frame.size();
                ++v;
            } else {
                client.sendAudio(audioFrame, audioMs);
                mediaBytes += audioFrame.size();
                ++a;
            }
        }
        // Without this drain, the CPU time and the wire bytes would miss what is still queued.
        waitUntil([&] { return client.queuedBytes() == 0 || client.state() != RtmpState::Live; }, 30000);
        cpu += cpuSeconds() - cpuStart;
        if (client.state() != RtmpState::Live) {
            state.SkipWithError(("connection failed: " + client.stats().error).toUtf8().constData());
            return;
        }
        wireBytes += client.stats().bytes;
        client.close();
    }
    const double iterations = double(state.iterations());
    state.counters["wire_per_media"] = double(wireBytes) / double(mediaBytes);
    state.counters["cpu_ms_per_media_s"] = cpu * 1000.0 / (iterations * kSeconds);
    state.counters["media_MB"] = double(mediaBytes) / iterations / 1e6;
    state.SetBytesProcessed(mediaBytes);
}
// Much of the run is waiting on the server, so the rate is taken from wall time, which also
// includes connecting and closing.
BENCHMARK(BM_PublishToNginx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
