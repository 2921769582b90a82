// The AAC thread's clock: stamps each block of PCM on the core clock and keeps the stamps
// on the time the audio really has. The stamps never go backwards, so a muxer never sees a
// decreasing audio time: when the audio falls behind real time by more than the tolerance
// the clock jumps forward onto it; when it runs ahead by more than the tolerance the clock
// holds (the block is left out) until real time has caught up. A smaller offset that persists
// (beyond the sync tolerance for several blocks in a row, so device jitter alone never
// triggers it) is corrected the same way, so sound stays in step with pictures.
#pragma once

#include <cstdint>

class AudioClock {
public:
    static constexpr int64_t kToleranceUs = 150000;
    static constexpr int64_t kSyncToleranceUs = 40000;
    static constexpr int kSettleBlocks = 6;

    enum class Step {
        steady,    // the block is stamped where the last one ended
        resynced,  // the clock jumped forward by driftUs before this block
        held,      // the clock runs ahead by -driftUs: leave this block out
    };

    struct Stamp {
        Step step = Step::steady;
        int64_t ptsUs = 0;
        int64_t driftUs = 0;
    };

    AudioClock(int sampleRate, int64_t startUs) : rate_(sampleRate > 0 ? sampleRate : 48000), baseUs_(startUs) {}

    // A block of `frames` frames was pulled while `pendingFrames` more wait in the tap, at
    // nowUs on the core clock.
    Stamp next(int frames, int pendingFrames, int64_t nowUs);

private:
    int rate_;
    int64_t baseUs_;
    int64_t framesSent_ = 0;
    int outOfSyncBlocks_ = 0;  // consecutive blocks off by more than the sync tolerance
};
