#include "encoder/audio_clock.h"

AudioClock::Stamp AudioClock::next(int frames, int pendingFrames, int64_t nowUs) {
    Stamp stamp;
    stamp.ptsUs = baseUs_ + framesSent_ * 1000000 / rate_;
    const int64_t pendingUs = static_cast<int64_t>(pendingFrames) * 1000000 / rate_;
    const int64_t actualUs = nowUs - pendingUs;
    stamp.driftUs = actualUs - stamp.ptsUs;
    const int64_t offUs = stamp.driftUs < 0 ? -stamp.driftUs : stamp.driftUs;
    bool correct = offUs > kToleranceUs;
    if (!correct && offUs > kSyncToleranceUs) {
        correct = ++outOfSyncBlocks_ >= kSettleBlocks;
    } else if (!correct) {
        outOfSyncBlocks_ = 0;
    }
    if (correct) {
        outOfSyncBlocks_ = 0;
        if (stamp.driftUs > 0) {
            baseUs_ += stamp.driftUs;
            stamp.ptsUs = actualUs;
            stamp.step = Step::resynced;
        } else {
            // Moving the clock back would stamp this block before the last one.
            stamp.step = Step::held;
            return stamp;
        }
    }
    framesSent_ += frames > 0 ? frames : 0;
    return stamp;
}
