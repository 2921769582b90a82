#include "encoder/audio_clock.h"

AudioClock::Stamp AudioClock::next(int frames, int pendingFrames, int64_t nowUs) {
    Stamp stamp;
    stamp.ptsUs = baseUs_ + framesSent_ * 1000000 / rate_;
    const int64_t pendingUs = static_cast<int64_t>(pendingFrames) * 1000000 / rate_;
    const int64_t actualUs = nowUs - pendingUs;
    stamp.driftUs = actualUs - stamp.ptsUs;
    if (stamp.driftUs > kToleranceUs) {
        baseUs_ += stamp.driftUs;
        stamp.ptsUs = actualUs;
        stamp.step = Step::resynced;
    } else if (stamp.driftUs < -kToleranceUs) {
        // Moving the clock back would stamp this block before the last one.
        stamp.step = Step::held;
        return stamp;
    }
    framesSent_ += frames > 0 ? frames : 0;
    return stamp;
}
