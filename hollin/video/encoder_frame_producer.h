// The compositor's side of the encoder door (see encoder_frames.h for the encoder's side).
#pragma once

#include <cstdint>

struct Compositor;
struct EncoderFrameState;

// Converts the programme picture (canvas size) into the encoder frame slot that is neither held nor newest,
// publishes it and calls the frame hook. `drawing` names the picture's drawing: when the newest
// slot already holds it (an unchanged programme) that slot is handed on again without converting;
// 0 always converts. Compositor thread, no video lock held.
void encoder_frames_produce(Compositor& c, const uint8_t* picture, uint64_t drawing, int64_t ptsUs);
// Forgets every frame (new or reallocated buffers). Encoder-frame lock held.
void encoder_frames_reset_locked(EncoderFrameState& state);
