// The compositor's side of the encoder door (see encoder_frames.h for the encoder's side).
#pragma once

#include <cstdint>

struct Compositor;
struct EncoderFrameState;

// Converts the programme picture (canvas size) into the encoder frame slot that is neither held nor newest,
// publishes it and calls the frame hook. Compositor thread, no video lock held.
void encoder_frames_produce(Compositor& c, const uint8_t* picture, int64_t ptsUs);
// Forgets every frame (new or reallocated buffers). Encoder-frame lock held.
void encoder_frames_reset_locked(EncoderFrameState& state);
