#include "encoder/audio_clock.h"

#include <algorithm>

int64_t AudioClock::median(std::vector<int64_t> values) const {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

AudioClock::Observation AudioClock::observe(int pendingFrames, int64_t nowUs) {
    Observation result;
    const int64_t pendingUs = static_cast<int64_t>(pendingFrames > 0 ? pendingFrames : 0) * 1000000 / rate_;
    const int64_t base = nowUs - pendingUs - producedFrames_ * 1000000 / rate_;
    if (anchored_ && base - baseUs_ > kJumpUs) {
        // Sound stopped coming for a second or more: the timeline moves on with real time.
        result.jumpUs = base - baseUs_;
        baseUs_ = base;
        window_.clear();
        sinceDecision_ = 0;
    }
    window_.push_back(base);
    while (static_cast<int>(window_.size()) > kWindowBlocks) window_.pop_front();

    if (!anchored_) {
        if (firstObservedUs_ < 0) firstObservedUs_ = nowUs;
        if (static_cast<int>(window_.size()) >= kAnchorBlocks && nowUs - firstObservedUs_ >= kAnchorUs) {
            baseUs_ = median(std::vector<int64_t>(window_.begin(), window_.end()));
            anchored_ = true;
            result.anchored = true;
        }
        return result;
    }
    if (++sinceDecision_ < kDecideEveryBlocks || static_cast<int>(window_.size()) < kDecideEveryBlocks) {
        result.correctionPpm = ppm_;
        return result;
    }
    sinceDecision_ = 0;
    const int64_t offsetUs = median(std::vector<int64_t>(window_.begin(), window_.end())) - baseUs_;
    if (offsetUs > kLostSoundUs && static_cast<int>(window_.size()) >= kWindowBlocks) {
        result.jumpUs = offsetUs;
        baseUs_ += offsetUs;
        window_.clear();
        ppm_ = 0;
        result.decided = true;
        result.offsetUs = offsetUs;
        return result;
    }
    int ppm = 0;
    if (offsetUs > kDeadBandUs || offsetUs < -kDeadBandUs) {
        const int64_t wanted = offsetUs * 1000000 / kCorrectOverUs;
        ppm = static_cast<int>(std::clamp<int64_t>(wanted, -kMaxCorrectionPpm, kMaxCorrectionPpm));
    }
    ppm_ = ppm;
    result.decided = true;
    result.correctionPpm = ppm;
    result.offsetUs = offsetUs;
    return result;
}

int64_t AudioClock::stamp(int frames) {
    // On whole samples: the timeline's start is taken to the nearest sample, so every stamp
    // lies less than a microsecond after a sample's time. The encoder turns stamps back into
    // samples by rounding; from a start between samples two neighbouring stamps could round
    // 1023 or 1025 samples apart.
    const __int128 scaled = static_cast<__int128>(baseUs_) * rate_;
    const int64_t baseSamples = static_cast<int64_t>((scaled + (scaled >= 0 ? 500000 : -500000)) / 1000000);
    const int64_t ptsUs = static_cast<int64_t>(static_cast<__int128>(baseSamples + stampedFrames_) * 1000000 / rate_);
    stampedFrames_ += frames > 0 ? frames : 0;
    return ptsUs;
}
