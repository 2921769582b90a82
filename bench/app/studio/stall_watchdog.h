#pragma once

// A watcher for the UI thread: a thread of its own checks the beat of the benchmark's stall probe
// (bench/support/ui_stall_probe.h), and while the UI thread has been silent for longer than the threshold it
// samples the UI thread's stack every few milliseconds (SIGPROF sent to that thread alone, and
// backtrace() in the handler). Each stall keeps its samples; report() names, per stall, the
// application's own frames the samples spent most time in, so a stall says what work ran in it,
// and how long of it the UI thread only waited for a processor (a machine busy with other work).
// For benchmarks only: the signal interrupts whatever the UI thread is doing.
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "bench/support/ui_stall_probe.h"

class StallWatchdog {
public:
    explicit StallWatchdog(const UiStallProbe& probe, int thresholdMs = 50);
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    // Starts watching the calling thread (the UI thread), whose probe must be running already;
    // stop() or the destructor ends it.
    void start();
    void stop();

    // One line per stall with its start, length and the work its samples were in.
    QStringList report() const;

private:
    static constexpr int kSampleEveryMs = 10;
    static constexpr int kCheckMs = 4;
    // The program's own pools (work_pools.h): graphics, background, monitors, animation.
    static constexpr int kPools = 4;

    struct Sample {
        std::vector<void*> frames;
        std::array<int, kPools> poolBusy{};  // threads of each of the program's pools at work
    };
    struct Stall {
        double startS = 0;
        std::array<int, kPools> poolSize{};
        // From the stall's notice (threshold in) to its end: how long that was, and how long of it
        // the UI thread was ready but waiting for a processor (-1: not known).
        double watchedMs = 0;
        double runQueueMs = -1;
        double lengthMs = 0;
        std::vector<Sample> samples;
    };

    void watch();
    bool sampleUiThread(Sample& out);
    static qint64 nowNs();
    qint64 uiRunQueueNs() const;

    const UiStallProbe& probe_;
    int thresholdMs_;
    qint64 startNs_ = 0;
    pthread_t uiThread_{};
    int uiTid_ = 0;
    std::thread watcher_;
    std::atomic<bool> running_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    mutable std::mutex stallsLock_;  // guards stalls_; nothing else is taken while holding it
    std::vector<Stall> stalls_;
};
