#pragma once

// Decides, frame by frame, whether one destination's video goes out. A destination whose
// backlog passes 2500 ms has its queue cut and gets no video until a key frame arrives while
// its backlog is under 1000 ms. Audio is never held back by it.

#include <cstdint>

class CongestionGate {
public:
    static constexpr int64_t kCutAboveMs = 2500;
    static constexpr int64_t kResumeBelowMs = 1000;

    enum class Decision {
        Send,  // the frame goes out
        Drop,  // dropped while waiting for a key frame
        Cut,   // the backlog just passed the limit: cut the queue, drop the frame, ask for a key frame
    };

    Decision onVideoFrame(bool key, int64_t backlogMs);
    // A new connection starts clean.
    void reset() { dropping = false; }
    bool isDropping() const { return dropping; }

private:
    bool dropping = false;
};
