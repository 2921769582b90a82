/*
 * Implements Clock and Timer on top of Qt. Clock::system() hands out one shared SystemClock, and
 * each timer it makes wraps a QTimer whose timeout is passed on as Timer::timeout.
 */
#include "services/engine/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class QtTimer final : public Timer {
public:
    explicit QtTimer(Qt::TimerType type) {
        timer_.setTimerType(type);
        QObject::connect(&timer_, &QTimer::timeout, this, &Timer::timeout);
    }

    // The mode is set on each start because one timer may serve both ways: start() after
    // startOnce() must repeat again.
    void start(int intervalMs) override {
        timer_.setSingleShot(false);
        timer_.start(intervalMs);
    }
    void startOnce(int delayMs) override {
        timer_.setSingleShot(true);
        timer_.start(delayMs);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int intervalMs() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    SystemClock() { elapsed_.start(); }

    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return elapsed_.elapsed(); }
    std::unique_ptr<Timer> makeTimer(Qt::TimerType type) override {
        return std::make_unique<QtTimer>(type);
    }

private:
    QElapsedTimer elapsed_;
};

}  // namespace

Clock& Clock::system() {
    // Built on the first call, so elapsedMs() counts from then.
    static SystemClock clock;
    return clock;
}
