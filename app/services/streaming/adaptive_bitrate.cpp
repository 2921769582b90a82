/*
 * Lowers a bit rate under congestion and raises it after a quiet spell. The caller asks due()
 * first, which paces the steps, then hands its measurements to decide(), which returns the new
 * rate without applying it.
 */
#include "services/streaming/adaptive_bitrate.h"

#include <algorithm>
#include <cmath>

bool AdaptiveBitrate::due(int64_t nowMs)
{
    if (nowMs - lastAdaptMs < kStepEveryMs)
        return false;
    lastAdaptMs = nowMs;
    return true;
}

AdaptiveBitrate::Change AdaptiveBitrate::decide(int64_t nowMs, int64_t largestBacklogMs, int drops, int curKbps,
                                                int maxKbps)
{
    Change change;
    // Without a running encoder there is no rate to adapt (and 0 must never be set).
    if (curKbps <= 0)
        return change;
    if (largestBacklogMs > kCongestedAboveMs || drops > 0) {
        // At 350 kbps the cut gives 263, so the floor makes it 300; at 300 or less nothing is set.
        const int lowered = std::max(kFloorKbps, int(std::lround(curKbps * 0.75)));
        if (lowered < curKbps) {
            change.set = true;
            change.kbps = lowered;
            change.logLine = QStringLiteral("abr: congestion (backlog %1 ms, %2 dropped) → %3 kbps")
                                 .arg(largestBacklogMs)
                                 .arg(drops)
                                 .arg(lowered);
        }
        // Restarted even when the rate could not drop, so a raise waits 20 s from the last
        // congested step.
        lastRateChangeMs = nowMs;
        return change;
    }
    if (largestBacklogMs < kStableBelowMs && curKbps < maxKbps && nowMs - lastRateChangeMs >= kRaiseAfterMs) {
        const int raised = std::min(maxKbps, int(std::lround(curKbps * 1.15)));
        change.set = true;
        change.kbps = raised;
        change.logLine = QStringLiteral("abr: stable → %1 kbps").arg(raised);
        lastRateChangeMs = nowMs;
    }
    return change;
}
