// Pieces every stream of the device layer shares: the float sample format, small explicit
// buffers (the server's default is seconds), waiting for a stream to come up, and reading a
// record stream.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

#include "platform/audio/pulse_context.h"

struct PulseStreamFormat {
    int rate = 0;
    int channels = 0;
    int periodMs = 20;
};

// Receives captured float frames on the loop thread.
using PulseCaptureFn = void (*)(void* user, const float* samples, int frames);

pa_sample_spec pulse_sample_spec(const PulseStreamFormat& format);
// Playback: a target of two periods, asked for one period at a time.
pa_buffer_attr pulse_playback_attr(const PulseStreamFormat& format);
// Capture: fragments of one period.
pa_buffer_attr pulse_record_attr(const PulseStreamFormat& format);

// With the loop lock held: waits until the server has answered for every given stream (each
// ready or failed). True when all are ready; otherwise `reason` says why.
bool pulse_wait_streams_ready(PulseContext& context, pa_stream* const* streams, int count, std::string& reason);

// With the loop lock held: uncorks the stream and waits for the server's answer.
bool pulse_uncork(PulseContext& context, pa_stream* stream, std::string& reason);

// On the loop thread: hands everything the record stream holds to `fn` (holes as silence).
void pulse_drain_record(pa_stream* stream, int channels, PulseCaptureFn fn, void* user);

// With the loop lock held, never waiting on the server: detaches the callbacks, disconnects and
// releases the stream. One the server is still making is disconnected when the server answers
// for it (however late), then released.
void pulse_release_stream(PulseContext& context, pa_stream*& stream);

