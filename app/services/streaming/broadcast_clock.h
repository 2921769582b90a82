#pragma once

// The broadcast worker's sense of time: a monotonic millisecond count. The worker's timed
// rules (back-off, adaptive bit rate) read it, so tests can run them on a clock they move.

#include <QElapsedTimer>

#include <cstdint>

class BroadcastClock {
public:
    virtual ~BroadcastClock() = default;
    // Milliseconds since an arbitrary fixed point; never goes back.
    virtual int64_t nowMs() const = 0;
};

// The process's monotonic clock.
class SteadyBroadcastClock : public BroadcastClock {
public:
    SteadyBroadcastClock();
    int64_t nowMs() const override;

private:
    QElapsedTimer started;
};
