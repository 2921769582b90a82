// The broadcast worker fanning one 6 Mbit/s programme (30 fps H.264-sized access units with a
// key frame every 2 s, 128 kbps AAC-sized frames) out to 1, 2 and 4 local nginx destinations
// plus an MP4 recording, in real time, through the real packet queue of libhollin.so.
// Reports the worker thread's CPU (in all, and per destination over the recording alone) and
// the time from a packet entering the native queue to its bytes being handed to each socket
// (p50, p99, max; the aim is p99 under 10 ms), while a load generator keeps all but two cores
// busy. Run it through the server script:
//   scripts/with-nginx-rtmp.sh build-<dir>/bench/bench_fanout
//
// Every packet carries a marker with its sequence number at the start of its payload; this
// program's write() and send() look for the markers in what goes to a socket, so the time is
// taken where the bytes leave the process, and the worker itself is unchanged.

#include "bench/support/cpu_load.h"
#include "hollin_bindings/hollin_library.h"
#include "services/streaming/broadcast_command.h"
#include "services/streaming/broadcast_event.h"
#include "services/streaming/broadcast_worker_core.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kSeconds = 20;
constexpr int kFps = 30;
constexpr int kVideoKbps = 6000;
constexpr int kSampleRate = 48000;
constexpr int kAudioKbps = 128;
constexpr int kMaxPackets = 1 << 16;

// "FNXPKT" and ten decimal digits: no zero byte, so no start code can appear inside it.
constexpr char kMagic[] = "FNXPKT";
constexpr size_t kMagicBytes = 6;
constexpr size_t kMarkerBytes = kMagicBytes + 10;

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double threadCpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray marker(int64_t sequence)
{
    QByteArray text(kMagic, kMagicBytes);
    text += QByteArray::number(sequence).rightJustified(10, '0');
    return text;
}

// What leaves the process through a socket: the markers found and when.
class SocketProbe {
public:
    void arm(int64_t packets)
    {
        std::lock_guard<std::mutex> guard(lock);
        pushedNs.assign(size_t(std::min<int64_t>(packets, kMaxPackets)), 0);
        latenciesNs.clear();
        for (auto& tail : tails)
            tail.clear();
        selfNs = 0;
        armed.store(true);
    }
    void disarm() { armed.store(false); }
    void pushed(int64_t sequence, int64_t atNs)
    {
        if (sequence >= 0 && sequence < int64_t(pushedNs.size()))
            pushedNs[size_t(sequence)] = atNs;
    }

    void observe(int fd, const void* data, size_t bytes)
    {
        if (!armed.load(std::memory_order_relaxed) || fd < 0 || fd >= int(kMaxFds) || bytes == 0)
            return;
        const int64_t startNs = steadyNs();
        std::lock_guard<std::mutex> guard(lock);
        // A marker may straddle two writes: the tail of the last one is searched with this one.
        QByteArray& tail = tails[size_t(fd)];
        const QByteArray joined = tail + QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(bytes));
        qsizetype from = 0;
        bool socketChecked = false;
        bool isSocket = false;
        while (true) {
            const qsizetype at = joined.indexOf(QByteArrayView(kMagic, kMagicBytes), from);
            if (at < 0 || size_t(joined.size() - at) < kMarkerBytes)
                break;
            from = at + qsizetype(kMarkerBytes);
            if (!socketChecked) {
                struct stat info {};
                isSocket = fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
                socketChecked = true;
            }
            if (!isSocket)
                break;
            bool ok = false;
            const int64_t sequence = joined.mid(at + qsizetype(kMagicBytes), 10).toLongLong(&ok);
            if (ok && sequence >= 0 && sequence < int64_t(pushedNs.size()) && pushedNs[size_t(sequence)] > 0)
                latenciesNs.push_back(startNs - pushedNs[size_t(sequence)]);
        }
        const qsizetype keep = std::min<qsizetype>(joined.size(), qsizetype(kMarkerBytes - 1));
        tail = joined.right(keep);
        tail.detach();
        selfNs += steadyNs() - startNs;
    }

    std::vector<int64_t> takeLatencies()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(latenciesNs);
    }
    // Time spent in observe(), which runs on the worker's thread and is not the worker's work.
    int64_t observerNs()
    {
        std::lock_guard<std::mutex> guard(lock);
        return selfNs;
    }

private:
    static constexpr size_t kMaxFds = 4096;
    std::atomic<bool> armed{false};
    // Guards tails, latenciesNs and selfNs (pushedNs is written before its packet is pushed,
    // which the queue's own lock orders before the worker reads it). Nothing is held inside it.
    std::mutex lock;
    std::vector<int64_t> pushedNs;
    std::vector<int64_t> latenciesNs;
    std::array<QByteArray, kMaxFds> tails;
    int64_t selfNs = 0;
};

SocketProbe& probe()
{
    static SocketProbe* instance = new SocketProbe();
    return *instance;
}

} // namespace

// The program's own write() and send(): the C library's, then a look at what went out.
extern "C" ssize_t write(int fd, const void* data, size_t bytes)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    const ssize_t written = real(fd, data, bytes);
    if (written > 0)
        probe().observe(fd, data, size_t(written));
    return written;
}

extern "C" ssize_t send(int fd, const void* data, size_t bytes, int flags)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t, int)>(dlsym(RTLD_NEXT, "send"));
    const ssize_t written = real(fd, data, bytes, flags);
    if (written > 0)
        probe().observe(fd, data, size_t(written));
    return written;
}

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_fanout";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// libhollin.so: HOLLIN_LIBRARY, else the one built beside this benchmark.
struct NativeQueue {
    void (*push)(int, int, int64_t, int64_t, const void*, int) = nullptr;
    void (*clear)() = nullptr;
    int (*count)() = nullptr;
    void (*shutdown)() = nullptr;
    QString error;

    static NativeQueue& instance()
    {
        static NativeQueue queue;
        return queue;
    }

private:
    NativeQueue()
    {
        QString path = qEnvironmentVariable("HOLLIN_LIBRARY");
        if (path.isEmpty())
            path = QStringLiteral(FENNIX_HOLLIN_LIBRARY);
        HollinLibrary::usePath(path);
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = QString::fromLocal8Bit(dlerror());
            return;
        }
        auto init = reinterpret_cast<int (*)(int, int, int, int, int)>(dlsym(handle, "qmx_init"));
        push = reinterpret_cast<decltype(push)>(dlsym(handle, "qmx_pkt_push"));
        clear = reinterpret_cast<decltype(clear)>(dlsym(handle, "qmx_pkt_clear"));
        count = reinterpret_cast<decltype(count)>(dlsym(handle, "qmx_pkt_count"));
        if (!init || !push || !clear || !count) {
            push = nullptr;
            error = QStringLiteral("libhollin.so lacks the packet queue");
            return;
        }
        // A small picture: the core's own compositor is not what is measured here.
        init(kSampleRate, 2, 320, 240, kFps);
        clear();
        // The core's threads stop before the process tears down what they use.
        shutdown = reinterpret_cast<void (*)()>(dlsym(handle, "qmx_shutdown"));
        if (shutdown)
            std::atexit([] { NativeQueue::instance().shutdown(); });
    }
};

// The worker on a thread of its own, as the engine runs it, with that thread's CPU clock.
class WorkerThread {
public:
    WorkerThread()
    {
        thread.reset(QThread::create([this] {
            pthread_getcpuclockid(pthread_self(), &cpuClock);
            BroadcastWorkerOptions options;
            BroadcastWorkerCore worker([this](const QVariantMap& event) { onEvent(event); }, nullptr, nullptr,
                                       options);
            QEventLoop loop;
            core.store(&worker);
            loop.exec();
            core.store(nullptr);
        }));
        thread->start();
        while (!core.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~WorkerThread()
    {
        QThread* running = thread.get();
        QMetaObject::invokeMethod(
            core.load(),
            [worker = core.load(), running] {
                worker->stop();
                running->quit();
            },
            Qt::QueuedConnection);
        thread->wait();
    }
    void send(const QVariantMap& command)
    {
        QMetaObject::invokeMethod(
            core.load(), [worker = core.load(), command] { worker->receive(command); }, Qt::QueuedConnection);
    }
    double cpuSeconds() const { return threadCpuSeconds(cpuClock); }
    int liveTargets()
    {
        std::lock_guard<std::mutex> guard(lock);
        return live;
    }
    int64_t droppedFrames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return dropped;
    }
    QStringList failures()
    {
        std::lock_guard<std::mutex> guard(lock);
        return problems;
    }

private:
    void onEvent(const QVariantMap& event)
    {
        const QString kind = BroadcastEvent::kind(event);
        std::lock_guard<std::mutex> guard(lock);
        if (kind == QLatin1String("stats")) {
            live = 0;
            dropped = 0;
            for (const TargetStats& target : BroadcastEvent::targets(event)) {
                live += target.state == QLatin1String("live") ? 1 : 0;
                dropped += target.dropped;
            }
        } else if (kind == QLatin1String("recordError")) {
            problems << event.value(QStringLiteral("message")).toString();
        } else if (kind == QLatin1String("log")) {
            const QString line = event.value(QStringLiteral("msg")).toString();
            if (line.contains(QLatin1String("rtmp: ")) && !line.contains(QLatin1String("publishing")))
                problems << line;
        }
    }

    std::unique_ptr<QThread> thread;
    std::atomic<BroadcastWorkerCore*> core{nullptr};
    clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID;
    // Guards live, dropped and problems, written by the worker's events and read by the bench.
    std::mutex lock;
    int live = 0;
    int64_t dropped = 0;
    QStringList problems;
};

// Annex-B access unit as the core's encoder makes it: a key frame carries its parameter sets.
// The marker rides in a filler unit, the first unit the worker passes on, then one slice of the
// given size.
QByteArray accessUnit(int64_t sequence, int sliceBytes, bool key, std::mt19937& random)
{
    static const QByteArray parameterSets =
        QByteArray::fromHex("000000016764001facd9405005bb011000000300100000030300f1831960"
                            "0000000168ebe3cb22c0");
    QByteArray unit;
    unit.reserve(sliceBytes + 64);
    if (key)
        unit.append(parameterSets);
    unit.append("\x00\x00\x00\x01\x0c", 5);
    unit.append(marker(sequence));
    unit.append("\x00\x00\x00\x01", 4);
    unit.append(char(key ? 0x65 : 0x41));
    for (int i = 1; i < sliceBytes; ++i)
        unit.append(char(1 + random() % 255));  // never a zero byte: no start code inside
    return unit;
}

double percentileMs(const std::vector<int64_t>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const size_t index = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())));
    return double(sorted[index]) / 1e6;
}

void BM_FanOut(benchmark::State& state)
{
    app();
    const int destinations = int(state.range(0));
    const QString port = qEnvironmentVariable("FENNIX_RTMP_PORT");
    if (port.isEmpty()) {
        state.SkipWithError("run through scripts/with-nginx-rtmp.sh");
        return;
    }
    NativeQueue& queue = NativeQueue::instance();
    if (!queue.push) {
        state.SkipWithError(queue.error.toUtf8().constData());
        return;
    }

    std::mt19937 random(11);
    const int gop = 2 * kFps;
    const int frameAverage = kVideoKbps * 1000 / 8 / kFps;
    const int keyBytes = 4 * frameAverage;
    const int interBytes = (frameAverage * gop - keyBytes) / (gop - 1);
    const int audioBytes = kAudioKbps * 1000 / 8 * 1024 / kSampleRate;
    const QByteArray audioConfig = QByteArray::fromHex("1190");
    const int videoFrames = kSeconds * kFps;
    const int audioFrames = kSeconds * kSampleRate / 1024;

    // The programme is made before the clock starts: only the pushes happen in real time.
    struct Packet {
        int kind = 0;
        bool key = false;
        int64_t dueUs = 0;
        QByteArray data;
    };
    std::vector<Packet> programme;
    int64_t sequence = 0;
    for (int v = 0, a = 0; v < videoFrames || a < audioFrames;) {
        const int64_t videoUs = int64_t(v) * 1000000 / kFps;
        const int64_t audioUs = int64_t(a) * 1024 * 1000000 / kSampleRate;
        if (v < videoFrames && (a >= audioFrames || videoUs <= audioUs)) {
            const bool key = v % gop == 0;
            programme.push_back({0, key, videoUs, accessUnit(sequence++, key ? keyBytes : interBytes, key, random)});
            ++v;
        } else {
            QByteArray frame = marker(sequence++);
            frame.append(QByteArray(audioBytes - frame.size(), '\x21'));
            programme.push_back({1, true, audioUs, frame});
            ++a;
        }
    }

    double workerCpu = 0.0;
    std::vector<int64_t> latencies;
    int64_t dropped = 0;
    CpuLoad load;
    for (auto _ : state) {
        queue.clear();
        QTemporaryDir dir;
        WorkerThread worker;
        QVariantList targets;
        for (int n = 0; n < destinations; ++n)
            targets << BroadcastCommand::target(QStringLiteral("d%1").arg(n), QStringLiteral("D%1").arg(n),
                                                QStringLiteral("rtmp://127.0.0.1:%1/bench").arg(port),
                                                QStringLiteral("fanout%1_%2").arg(destinations).arg(n));
        // A fixed rate: the adaptive bit rate has no encoder to steer here.
        worker.send(BroadcastCommand::start(targets, dir.filePath(QStringLiteral("fanout.mp4")), 1920, 1080, kFps,
                                            kVideoKbps, kVideoKbps, kAudioKbps, kSampleRate, 2, false, false, false));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (worker.liveTargets() < destinations && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (worker.liveTargets() < destinations) {
            state.SkipWithError(("destinations not live: " + worker.failures().join("; ")).toUtf8().constData());
            return;
        }

        probe().arm(sequence);
        const double cpuStart = worker.cpuSeconds();
        const int64_t observerStart = probe().observerNs();
        queue.push(3, 1, 0, 0, audioConfig.constData(), int(audioConfig.size()));
        const int64_t startNs = steadyNs();
        for (size_t i = 0; i < programme.size(); ++i) {
            const Packet& packet = programme[i];
            const int64_t dueNs = startNs + packet.dueUs * 1000;
            while (steadyNs() < dueNs)
                std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(dueNs - steadyNs(), 1000000)));
            const int64_t tsUs = 1000000 + packet.dueUs;
            probe().pushed(int64_t(i), steadyNs());
            queue.push(packet.kind, packet.key ? 1 : 0, tsUs, tsUs, packet.data.constData(), int(packet.data.size()));
        }
        // What is still queued goes out before the clocks are read.
        const int64_t expected = int64_t(programme.size()) * destinations;
        const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (queue.count() > 0 && std::chrono::steady_clock::now() < drainEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        workerCpu += worker.cpuSeconds() - cpuStart - double(probe().observerNs() - observerStart) / 1e9;
        probe().disarm();
        std::vector<int64_t> found = probe().takeLatencies();
        if (destinations > 0 && int64_t(found.size()) < expected * 9 / 10) {
            state.SkipWithError(QStringLiteral("only %1 of %2 packets seen leaving; %3")
                                    .arg(found.size())
                                    .arg(expected)
                                    .arg(worker.failures().join(QStringLiteral("; ")))
                                    .toUtf8()
                                    .constData());
            return;
        }
        latencies.insert(latencies.end(), found.begin(), found.end());
        dropped += worker.droppedFrames();
        state.SetIterationTime(double(steadyNs() - startNs) / 1e9);
    }
    std::sort(latencies.begin(), latencies.end());
    const double mediaSeconds = double(state.iterations()) * kSeconds;
    state.counters["destinations"] = destinations;
    const double cpuPct = workerCpu * 100.0 / mediaSeconds;
    static double recordingOnlyCpuPct = -1.0;
    if (destinations == 0)
        recordingOnlyCpuPct = cpuPct;
    state.counters["worker_cpu_pct"] = cpuPct;
    if (destinations > 0 && recordingOnlyCpuPct >= 0.0)
        state.counters["cpu_pct_per_dest"] = (cpuPct - recordingOnlyCpuPct) / destinations;
    state.counters["samples"] = double(latencies.size());
    state.counters["p50_ms"] = percentileMs(latencies, 0.50);
    state.counters["p99_ms"] = percentileMs(latencies, 0.99);
    state.counters["max_ms"] = latencies.empty() ? 0.0 : double(latencies.back()) / 1e6;
    state.counters["dropped"] = double(dropped);
}
// 0 destinations: the recording alone, the base that the per-destination cost is read against.
BENCHMARK(BM_FanOut)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
