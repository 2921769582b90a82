/*
 * Steps a two-state gate once per video frame; the gap between the limits means a backlog of 2000
 * ms changes neither state.
 */
#include "services/streaming/congestion_gate.h"

CongestionGate::Decision CongestionGate::onVideoFrame(bool key, int64_t backlogMs)
{
    if (dropping) {
        if (key && backlogMs < kResumeBelowMs) {
            dropping = false;
            return Decision::Send;
        }
        return Decision::Drop;
    }
    if (backlogMs > kCutAboveMs) {
        dropping = true;
        return Decision::Cut;
    }
    return Decision::Send;
}
