#include "audio/encoder_tap.h"

#include <algorithm>

#include "audio/mixer.h"

namespace {

constexpr int kMaxChannels = 8;

}  // namespace

WakeWord& core_encoder_tap_ready() {
    // Never destroyed: the mixer may still bump it while the process ends.
    static WakeWord* word = new WakeWord();
    return *word;
}

int encoder_tap_pull(FeedRing& ring, int16_t* out, int frames) {
    if (!ring.valid() || !out || frames < 1 || ring.available() < frames) return 0;
    const int channels = std::min(ring.channels(), kMaxChannels);
    float piece[kMixerMaxBlockFrames * kMaxChannels];
    int done = 0;
    while (done < frames) {
        const int want = std::min(kMixerMaxBlockFrames, frames - done);
        const int got = ring.read(piece, want);
        const int samples = got * channels;
        int16_t* dst = out + static_cast<size_t>(done) * channels;
        for (int s = 0; s < samples; ++s) {
            const float v = std::clamp(piece[s] * 32767.0f, -32768.0f, 32767.0f);
            dst[s] = static_cast<int16_t>(v);
        }
        done += got;
        if (got < want) break;  // cannot happen with one reader; never loop forever
    }
    return done;
}
