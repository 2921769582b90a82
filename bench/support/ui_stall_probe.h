#pragma once

// The UI thread's stalls, measured the same way by every benchmark that reports one: a precise
// timer on the UI thread beats every 2 ms, and a stall is how late a beat comes (the gap between
// two beats less the beat itself), so a stall figure is the time the UI thread could not answer,
// to within one beat below. stop() counts the time since the last beat as well: work the caller
// ran on the UI thread itself up to then is a stall too. Stalls longer than `longMs` are counted
// (and, with `printLong`, printed on stderr with their time since start()).
//
// The last beat's time is readable from any thread (steady clock, nanoseconds), for a watcher
// that samples the UI thread while it is silent.
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

class UiStallProbe : public QObject {
public:
    static constexpr int kBeatMs = 2;

    explicit UiStallProbe(int longMs = 50, bool printLong = false) : longMs_(longMs), printLong_(printLong) {
        beat_.setTimerType(Qt::PreciseTimer);
        connect(&beat_, &QTimer::timeout, this, [this] { onBeat(steadyNs()); });
    }

    // Starts on the calling thread (the UI thread), forgetting what an earlier run measured.
    void start() {
        worstNs_ = 0;
        longStalls_ = 0;
        startNs_ = steadyNs();
        lastBeatNs_.store(startNs_, std::memory_order_release);
        beat_.start(kBeatMs);
    }
    void stop() {
        if (!beat_.isActive()) return;
        beat_.stop();
        note(steadyNs());
    }

    // The longest stall of the last run, in milliseconds.
    double worstMs() const { return double(worstNs_) / 1e6; }
    // Stalls longer than `longMs`.
    int longStalls() const { return longStalls_; }
    // When the UI thread last answered its beat, on the steady clock in nanoseconds.
    int64_t lastBeatNs() const { return lastBeatNs_.load(std::memory_order_acquire); }

    static int64_t steadyNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    void onBeat(int64_t now) {
        note(now);
        lastBeatNs_.store(now, std::memory_order_release);
    }
    // The lateness of a beat (or of stop()) that comes at `now`.
    void note(int64_t now) {
        const int64_t lateNs = std::max<int64_t>(now - lastBeatNs_.load(std::memory_order_relaxed) - kBeatMs * 1000000LL, 0);
        worstNs_ = std::max(worstNs_, lateNs);
        if (lateNs > int64_t(longMs_) * 1000000) {
            ++longStalls_;
            if (printLong_)
                std::fprintf(stderr, "stall of %.0f ms at %.1f s\n", double(lateNs) / 1e6, double(now - startNs_) / 1e9);
        }
    }

    int longMs_;
    bool printLong_;
    QTimer beat_;
    int64_t startNs_ = 0;
    std::atomic<int64_t> lastBeatNs_{0};
    int64_t worstNs_ = 0;
    int longStalls_ = 0;
};
