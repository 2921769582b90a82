// Reading the programme out of the encoder ring as 16-bit PCM (the AAC encoder's source).
#pragma once

#include <cstdint>

#include "audio/feed_ring.h"
#include "core/wake_word.h"

// The AAC encoder takes the tap in blocks of this many frames; the mixer wakes it when one waits.
constexpr int kEncoderTapBlockFrames = 1024;

// Bumped by the mixer when a whole block of sound waits in the encoder tap, and by the encoder
// session when its threads are to stop. Process lifetime.
WakeWord& core_encoder_tap_ready();

// Reads exactly `frames` frames into `out` (frames * channels samples), each sample the float
// times 32767, clamped to -32768..32767 and truncated toward zero; returns `frames`. Returns 0
// and consumes nothing when `out` is null, frames < 1 or fewer frames wait.
int encoder_tap_pull(FeedRing& ring, int16_t* out, int frames);
