// A manual clock with a gate: while the gate is shut, a thread other than the test's that reads
// the time waits there. The phone-camera link reads its clock on its network thread as it takes
// each connection in, so a test can hold that thread at a known point (a newcomer half taken
// in), do what a busy event loop would not see (a hello reaching the system's buffer, more
// connections queuing), then let it go on.
#pragma once

#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>

class GatedClock final : public Clock {
public:
    explicit GatedClock(ManualClock& time) : time_(time) {}
    ~GatedClock() override { open(); }

    QDateTime now() const override { return time_.now(); }
    qint64 elapsedMs() const override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !shut_; });
            --held_;
        }
        return time_.elapsedMs();
    }
    std::unique_ptr<Timer> makeTimer(Qt::TimerType type) override { return time_.makeTimer(type); }

    void shut() {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_ = true;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_ = false;
        changed_.notify_all();
    }
    // True once a thread waits at the shut gate, false after `timeoutMs` without one.
    bool waitUntilHeld(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return held_ > 0; });
    }

private:
    ManualClock& time_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int held_ = 0;
    bool shut_ = false;
};
