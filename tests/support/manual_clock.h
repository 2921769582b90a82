#pragma once

#include "services/engine/clock.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <vector>

// A clock that moves only when the test says so. advance() fires every timer that falls due,
// in order of due time, with now() set to each timer's due time while it fires. elapsedMs()
// may be read from another thread (a service's network thread); the rest is the test thread's.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(10, 0)))
        : start_(start) {}
    // A timer may outlive its clock: one a service let go of with deleteLater() goes only when an
    // event loop next runs, maybe in a later test. It then never fires and forgets its clock.
    ~ManualClock() override {
        for (ManualTimer* t : timers_) t->clock_ = nullptr;
    }

    QDateTime now() const override { return start_.addMSecs(elapsedMs_); }
    qint64 elapsedMs() const override { return elapsedMs_; }

    std::unique_ptr<Timer> makeTimer(Qt::TimerType) override {
        auto timer = std::make_unique<ManualTimer>(this);
        timers_.push_back(timer.get());
        return timer;
    }

    void setNow(const QDateTime& wall) { start_ = wall.addMSecs(-elapsedMs_); }

    // Moves time forward by `ms`, firing due timers on the way.
    void advance(qint64 ms) {
        const qint64 end = elapsedMs_ + ms;
        for (;;) {
            ManualTimer* next = nullptr;
            for (ManualTimer* t : timers_) {
                if (t->active_ && t->dueMs_ <= end && (!next || t->dueMs_ < next->dueMs_)) next = t;
            }
            if (!next) break;
            elapsedMs_ = std::max(elapsedMs_.load(), next->dueMs_);
            if (next->single_) {
                next->active_ = false;
            } else {
                next->dueMs_ += std::max(1, next->interval_);
            }
            QPointer<Timer> guard(next);
            emit next->timeout();
            if (!guard) continue;
        }
        elapsedMs_ = end;
    }

    int activeTimers() const {
        return int(std::count_if(timers_.begin(), timers_.end(), [](auto* t) { return t->active_; }));
    }

private:
    class ManualTimer final : public Timer {
    public:
        explicit ManualTimer(ManualClock* clock) : clock_(clock) {}
        ~ManualTimer() override {
            if (!clock_) return;
            auto& all = clock_->timers_;
            all.erase(std::remove(all.begin(), all.end(), this), all.end());
        }
        void start(int intervalMs) override { arm(intervalMs, false); }
        void startOnce(int delayMs) override { arm(delayMs, true); }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }
        int intervalMs() const override { return interval_; }

        ManualClock* clock_;
        qint64 dueMs_ = 0;
        int interval_ = 0;
        bool single_ = false;
        bool active_ = false;

    private:
        void arm(int ms, bool single) {
            if (!clock_) return;
            interval_ = ms;
            single_ = single;
            active_ = true;
            dueMs_ = clock_->elapsedMs_ + std::max(0, ms);
        }
    };

    QDateTime start_;
    std::atomic<qint64> elapsedMs_{0};
    std::vector<ManualTimer*> timers_;
};
