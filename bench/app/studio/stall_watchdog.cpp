#include "stall_watchdog.h"

#include "services/work/work_pools.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>
#include <execinfo.h>

namespace {

constexpr const char* kPoolNames[] = {"graphics", "background", "monitors", "animation"};

QThreadPool& programPool(int index) {
    switch (index) {
    case 0: return work::graphics();
    case 1: return work::background();
    case 2: return work::monitors();
    default: return work::animation();
    }
}

// The one sample in flight: the watcher asks, the signal handler fills it on the UI thread.
constexpr int kMaxFrames = 64;
constexpr int kIdle = 0, kAsked = 1, kTaken = 2;
std::atomic<int> sampleState{kIdle};
void* sampleFrames[kMaxFrames];
int sampleDepth = 0;

void onSampleSignal(int) {
    if (sampleState.load(std::memory_order_acquire) != kAsked) return;
    const int saved = errno;
    sampleDepth = backtrace(sampleFrames, kMaxFrames);
    errno = saved;
    sampleState.store(kTaken, std::memory_order_release);
}

struct Place {
    QString module;
    QString function;
    QString file;
    bool own = false;  // in the program itself or its core, not in a system library
};

// Names the frames through addr2line, one run per module, with the program's debug information.
QHash<void*, Place> symbolize(const QList<void*>& addresses) {
    QHash<void*, Place> places;
    QMap<QString, QList<QPair<void*, quintptr>>> byModule;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    for (void* address : addresses) {
        Dl_info info{};
        Place& place = places[address];
        if (!dladdr(address, &info) || !info.dli_fname) {
            place.function = QStringLiteral("??");
            continue;
        }
        place.module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
        if (place.module.isEmpty()) place.module = QString::fromLocal8Bit(info.dli_fname);
        place.own = place.module == self || place.module.contains(QLatin1String("libhollin"));
        place.function = info.dli_sname ? QString::fromLocal8Bit(info.dli_sname) : QStringLiteral("??");
        // A return address points past the call; one byte back lands on the call's line.
        const quintptr offset = quintptr(address) - quintptr(info.dli_fbase) - 1;
        byModule[place.module].append({address, offset});
    }
    for (auto it = byModule.cbegin(); it != byModule.cend(); ++it) {
        QStringList args{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), it.key()};
        for (const auto& [address, offset] : it.value()) args.append(QString::number(offset, 16).prepend("0x"));
        QProcess addr2line;
        addr2line.start(QStringLiteral("addr2line"), args);
        if (!addr2line.waitForFinished(60000)) continue;
        const QStringList lines = QString::fromLocal8Bit(addr2line.readAllStandardOutput()).split('\n');
        for (int i = 0; i < it.value().size() && 2 * i + 1 < lines.size(); ++i) {
            Place& place = places[it.value()[i].first];
            if (lines[2 * i] != QLatin1String("??")) place.function = lines[2 * i];
            place.file = lines[2 * i + 1];
        }
    }
    return places;
}

QString shortFunction(QString function) {
    // Drop the argument list: the name is enough to tell the work.
    const qsizetype paren = function.indexOf('(');
    if (paren > 0 && !function.startsWith(QLatin1String("{lambda"))) function.truncate(paren);
    return function;
}

QString shortFile(const QString& file) {
    const QString name = file.section('/', -1);
    return name.section(' ', 0, 0);
}

}  // namespace

StallWatchdog::StallWatchdog(const UiStallProbe& probe, int thresholdMs) : probe_(probe), thresholdMs_(thresholdMs) {}

StallWatchdog::~StallWatchdog() { stop(); }

qint64 StallWatchdog::nowNs() { return UiStallProbe::steadyNs(); }

void StallWatchdog::start() {
    stop();
    {
        std::lock_guard lock(stallsLock_);
        stalls_.clear();
    }
    // backtrace() loads its unwinder on first use: do it here, not inside the handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action{};
    action.sa_handler = onSampleSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);

    uiThread_ = pthread_self();
    uiTid_ = int(gettid());
    startNs_ = nowNs();
    running_ = true;
    watcher_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "stall-watch");
        watch();
    });
}

// The time the UI thread has spent ready to run but waiting for a processor (schedstat's second
// field), or -1 where the kernel does not keep it.
qint64 StallWatchdog::uiRunQueueNs() const {
    QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(uiTid_));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 waited = fields.value(1).toLongLong(&ok);
    return ok ? waited : -1;
}

void StallWatchdog::stop() {
    if (!running_.exchange(false)) return;
    {
        std::lock_guard lock(wakeLock_);
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    signal(SIGPROF, SIG_IGN);
}

bool StallWatchdog::sampleUiThread(Sample& out) {
    sampleState.store(kAsked, std::memory_order_release);
    if (pthread_kill(uiThread_, SIGPROF) != 0) {
        sampleState.store(kIdle);
        return false;
    }
    const qint64 giveUp = nowNs() + 50'000'000;
    while (sampleState.load(std::memory_order_acquire) != kTaken) {
        if (nowNs() > giveUp) {
            sampleState.store(kIdle);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    out.frames.assign(sampleFrames, sampleFrames + sampleDepth);
    sampleState.store(kIdle, std::memory_order_release);
    return true;
}

void StallWatchdog::watch() {
    const qint64 thresholdNs = qint64(thresholdMs_) * 1'000'000;
    qint64 stallBeatNs = -1;  // the last beat before the stall in progress
    qint64 nextSampleNs = 0;
    qint64 runQueueAtStart = -1;
    qint64 noticedNs = 0;
    Stall current;
    qint64 waitNs = qint64(kCheckMs) * 1'000'000;
    while (running_) {
        {
            std::unique_lock lock(wakeLock_);
            wake_.wait_for(lock, std::chrono::nanoseconds(waitNs), [this] { return !running_; });
        }
        const qint64 beat = probe_.lastBeatNs();
        const qint64 now = nowNs();
        if (stallBeatNs >= 0 && beat != stallBeatNs) {
            current.lengthMs = double(beat - stallBeatNs) / 1e6 - UiStallProbe::kBeatMs;
            const qint64 runQueue = uiRunQueueNs();
            if (runQueue >= 0 && runQueueAtStart >= 0) current.runQueueMs = double(runQueue - runQueueAtStart) / 1e6;
            current.watchedMs = double(beat - noticedNs) / 1e6;
            std::lock_guard lock(stallsLock_);
            stalls_.push_back(std::move(current));
            current = Stall{};
            stallBeatNs = -1;
        }
        // Between stalls the watcher sleeps until the UI thread would have been silent for the
        // threshold: the measured process is not woken hundreds of times a second by its probe.
        waitNs = std::max<qint64>(beat + thresholdNs - now, 0) + qint64(kCheckMs) * 1'000'000;
        if (now - beat <= thresholdNs) continue;
        waitNs = qint64(kCheckMs) * 1'000'000;
        if (stallBeatNs < 0) {
            stallBeatNs = beat;
            current.startS = double(beat - startNs_) / 1e9;
            for (int i = 0; i < kPools; ++i) current.poolSize[i] = programPool(i).maxThreadCount();
            runQueueAtStart = uiRunQueueNs();
            noticedNs = now;
            nextSampleNs = now;
        }
        if (now >= nextSampleNs) {
            Sample sample;
            for (int i = 0; i < kPools; ++i) sample.poolBusy[i] = programPool(i).activeThreadCount();
            // A beat that came while sampling means the stall ended: that sample is of other work.
            if (sampleUiThread(sample) && probe_.lastBeatNs() == beat)
                current.samples.push_back(std::move(sample));
            nextSampleNs = now + qint64(kSampleEveryMs) * 1'000'000;
        }
    }
}

QStringList StallWatchdog::report() const {
    std::vector<Stall> stalls;
    {
        std::lock_guard lock(stallsLock_);
        stalls = stalls_;
    }
    QList<void*> addresses;
    for (const Stall& stall : stalls)
        for (const Sample& sample : stall.samples)
            for (void* frame : sample.frames)
                if (!addresses.contains(frame)) addresses.append(frame);
    const QHash<void*, Place> places = symbolize(addresses);
    const bool fullStacks = qEnvironmentVariableIsSet("FENNIX_STALL_STACKS");

    QStringList lines;
    for (const Stall& stall : stalls) {
        // Per sample: the innermost frame of the program's own code (the work that ran) and the
        // innermost frame of all (where it waited or spent its time).
        QMap<QString, int> kinds;
        std::array<int, kPools> poolBusy{};
        for (const Sample& sample : stall.samples) {
            for (int i = 0; i < kPools; ++i) poolBusy[i] = std::max(poolBusy[i], sample.poolBusy[i]);
            QString own;
            QString inner;
            // Frames 0-1 are the handler and the signal trampoline.
            for (size_t i = 2; i < sample.frames.size(); ++i) {
                const Place& place = places.value(sample.frames[i]);
                if (inner.isEmpty()) inner = shortFunction(place.function);
                if (place.own && !place.file.contains(QLatin1String("bench/"))) {
                    own = shortFunction(place.function) + " (" + shortFile(place.file) + ")";
                    break;
                }
            }
            ++kinds[(own.isEmpty() ? QStringLiteral("(no program frame)") : own) + QStringLiteral(" in ") + inner];
        }
        QList<QPair<int, QString>> ranked;
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) ranked.append({it.value(), it.key()});
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList parts;
        for (const auto& [count, kind] : ranked) parts.append(QStringLiteral("%1x %2").arg(count).arg(kind));
        // A full pool keeps what the UI thread waits for (a monitor's picture, a drawing) queued.
        QStringList pools;
        for (int i = 0; i < kPools; ++i)
            pools.append(QStringLiteral("%1 %2/%3").arg(QLatin1String(kPoolNames[i])).arg(poolBusy[i]).arg(stall.poolSize[i]));
        lines.append(QStringLiteral("stall of %1 ms at %2 s (waiting for a processor %3 of its last %4 ms; "
                                    "pools busy: %5): %6")
                         .arg(stall.lengthMs, 0, 'f', 0)
                         .arg(stall.startS, 0, 'f', 1)
                         .arg(stall.runQueueMs, 0, 'f', 0)
                         .arg(stall.watchedMs, 0, 'f', 0)
                         .arg(pools.join(QStringLiteral(", ")))
                         .arg(parts.isEmpty() ? QStringLiteral("no sample") : parts.join(QStringLiteral("; "))));
        if (fullStacks) {
            for (size_t s = 0; s < stall.samples.size(); ++s) {
                lines.append(QStringLiteral("  sample %1:").arg(s));
                for (size_t i = 2; i < stall.samples[s].frames.size(); ++i) {
                    const Place& place = places.value(stall.samples[s].frames[i]);
                    lines.append(QStringLiteral("    %1 %2 [%3]")
                                     .arg(shortFunction(place.function), place.file, place.module.section('/', -1)));
                }
            }
        }
    }
    return lines;
}
