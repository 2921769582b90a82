// The AAC thread's clock: the programme's sound time comes from the samples sent alone, so
// sound is never dropped or repeated to follow a clock. Its offset against the core clock is
// estimated over a window long enough to ignore the bursts in which the output device asks
// for sound; a lasting offset is taken out gradually by stretching or shrinking the sound by
// a few samples per second (the caller's compensator does that with the answer of observe);
// only a real discontinuity (a stall or device restart of a second or more, or sound lost
// before it reached the tap) moves the timeline forward at once.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

class AudioClock {
public:
    // The timeline's start is the median of the first half second of observations (and at
    // least this many), so that the device's first burst does not set it.
    static constexpr int kAnchorBlocks = 12;
    static constexpr int64_t kAnchorUs = 500000;
    static constexpr int kWindowBlocks = 96;       // about 2 s of 1024-frame blocks
    static constexpr int kDecideEveryBlocks = 24;  // about 0.5 s
    static constexpr int64_t kDeadBandUs = 10000;  // offsets this small are left alone
    static constexpr int64_t kCorrectOverUs = 20000000;  // a lasting offset goes in about 20 s
    static constexpr int kMaxCorrectionPpm = 5000;      // at most 0.5 % longer or shorter
    static constexpr int64_t kJumpUs = 1000000;         // a real discontinuity
    // Sound behind the clock by more than this over a whole window was lost before it reached
    // the encoder (the output device skipped requests): more than a gradual correction can
    // take out, so the timeline moves on as for a stall.
    static constexpr int64_t kLostSoundUs = 100000;

    struct Observation {
        bool anchored = false;      // the timeline's start was fixed by this observation
        int64_t jumpUs = 0;         // the timeline moved forward by this much (a discontinuity)
        bool decided = false;       // a correction decision was taken (correctionPpm holds it)
        int correctionPpm = 0;      // stretch (+) or shrink (-) to apply from now on
        int64_t offsetUs = 0;       // the windowed offset: real time minus sound time
    };

    explicit AudioClock(int sampleRate) : rate_(sampleRate > 0 ? sampleRate : 48000) {}

    // The compensator produced `frames` frames of output (sound time moves on by them).
    void produced(int frames) { producedFrames_ += frames > 0 ? frames : 0; }
    // After a block was pulled and passed on: `pendingFrames` more wait in the tap, at nowUs
    // on the core clock.
    Observation observe(int pendingFrames, int64_t nowUs);

    bool anchored() const { return anchored_; }
    // The time stamp of the next `frames` frames of output, which it then moves past.
    int64_t stamp(int frames);

    int correctionPpm() const { return ppm_; }
    // The sound time at the end of everything produced so far.
    int64_t producedEndUs() const { return baseUs_ + producedFrames_ * 1000000 / rate_; }

private:
    int64_t median(std::vector<int64_t> values) const;

    int rate_;
    bool anchored_ = false;
    int64_t firstObservedUs_ = -1;
    int64_t baseUs_ = 0;
    int64_t producedFrames_ = 0;
    int64_t stampedFrames_ = 0;
    int sinceDecision_ = 0;
    int ppm_ = 0;
    // Per observation, the real time minus the sound time of everything produced (the base
    // that would make this observation exact).
    std::deque<int64_t> window_;
};
