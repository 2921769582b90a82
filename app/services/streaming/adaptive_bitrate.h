#pragma once

// The encoder's video bit rate, shared by every destination: at most one step a second,
// 25 % down when a live destination lags (backlog above 1200 ms) or dropped frames, never
// below 300 kbps; 15 % up, never above the maximum, after 20 s without a change while every
// live destination keeps its backlog under 300 ms.

#include <QString>

#include <cstdint>

class AdaptiveBitrate {
public:
    static constexpr int64_t kStepEveryMs = 1000;
    static constexpr int64_t kRaiseAfterMs = 20000;
    static constexpr int64_t kCongestedAboveMs = 1200;
    static constexpr int64_t kStableBelowMs = 300;
    static constexpr int kFloorKbps = 300;

    struct Change {
        bool set = false;     // the encoder is to be set to kbps
        int kbps = 0;
        QString logLine;      // empty when nothing is logged
    };

    explicit AdaptiveBitrate(int64_t createdMs) : lastAdaptMs(createdMs), lastRateChangeMs(createdMs) {}

    // Whether a step is due; marks it taken when it is.
    bool due(int64_t nowMs);
    // One step with what the live destinations measured: their largest backlog and the frames
    // they dropped since the last step. curKbps is the encoder's current target.
    Change decide(int64_t nowMs, int64_t largestBacklogMs, int drops, int curKbps, int maxKbps);
    // A new broadcast: the first raise waits the full time again.
    void restart(int64_t nowMs) { lastRateChangeMs = nowMs; }

    int64_t lastAdapt() const { return lastAdaptMs; }
    int64_t lastRateChange() const { return lastRateChangeMs; }

private:
    int64_t lastAdaptMs = 0;
    int64_t lastRateChangeMs = 0;
};
