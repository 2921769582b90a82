#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

// Time and timers as the services see them. Everything that schedules work or reads "now"
// takes a Clock, so tests drive the schedules with a manual clock instead of waiting.

// A timer made by a Clock. Repeating with start(), single-shot with startOnce().
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    virtual void start(int intervalMs) = 0;
    virtual void startOnce(int delayMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int intervalMs() const = 0;

signals:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time (local time zone).
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start; never goes back.
    virtual qint64 elapsedMs() const = 0;
    // A new timer owned by the caller. Precise timers are for animation steps.
    virtual std::unique_ptr<Timer> makeTimer(Qt::TimerType type = Qt::CoarseTimer) = 0;

    // The process's real clock, backed by QDateTime, QElapsedTimer and QTimer.
    static Clock& system();
};
