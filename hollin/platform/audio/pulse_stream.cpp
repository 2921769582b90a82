#include "platform/audio/pulse_stream.h"

#include <vector>

namespace {

constexpr int kStreamTimeoutMs = 5000;

uint32_t bytesFor(const PulseStreamFormat& format, int ms) {
    return static_cast<uint32_t>(static_cast<int64_t>(format.rate) * ms / 1000) *
           static_cast<uint32_t>(format.channels * sizeof(float));
}

struct CorkResult {
    pa_threaded_mainloop* loop = nullptr;
    bool done = false;
    bool success = false;
};

void onCorked(pa_stream*, int success, void* user) {
    auto* r = static_cast<CorkResult*>(user);
    r->success = success != 0;
    r->done = true;
    pa_threaded_mainloop_signal(r->loop, 0);
}

// A stream let go while the server was still making it (loop thread): disconnected as soon as the
// server has made it, and its last reference let go once it has ended, so the server never
// keeps a stream nobody owns.
void onReleasedState(pa_stream* stream, void*) {
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            pa_stream_disconnect(stream);  // its end comes back here
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            break;
        default:
            break;
    }
}

}  // namespace

pa_sample_spec pulse_sample_spec(const PulseStreamFormat& format) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<uint32_t>(format.rate);
    spec.channels = static_cast<uint8_t>(format.channels);
    return spec;
}

pa_buffer_attr pulse_playback_attr(const PulseStreamFormat& format) {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = bytesFor(format, format.periodMs * 2);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = bytesFor(format, format.periodMs);
    attr.fragsize = static_cast<uint32_t>(-1);
    return attr;
}

pa_buffer_attr pulse_record_attr(const PulseStreamFormat& format) {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = bytesFor(format, format.periodMs);
    return attr;
}

bool pulse_wait_streams_ready(PulseContext& context, pa_stream* const* streams, int count, std::string& reason) {
    // Settled once the server has answered for every stream: one that failed early does not cut
    // the wait short, so the caller never lets go of a stream the server is still making.
    auto settled = [streams, count] {
        for (int i = 0; i < count; ++i) {
            if (pa_stream_get_state(streams[i]) == PA_STREAM_CREATING) return false;
        }
        return true;
    };
    if (!context.waitLocked(settled, kStreamTimeoutMs)) {
        reason = "the sound server did not answer";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (pa_stream_get_state(streams[i]) != PA_STREAM_READY) {
            reason = context.lastError();
            return false;
        }
    }
    return true;
}

bool pulse_uncork(PulseContext& context, pa_stream* stream, std::string& reason) {
    CorkResult result;
    result.loop = context.loop();
    pa_operation* op = pa_stream_cork(stream, 0, onCorked, &result);
    if (!op) {
        reason = context.lastError();
        return false;
    }
    const bool answered = context.waitLocked([&result] { return result.done; }, kStreamTimeoutMs);
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!answered || !result.success) {
        reason = answered ? context.lastError() : "the sound server did not answer";
        return false;
    }
    return true;
}

void pulse_drain_record(pa_stream* stream, int channels, PulseCaptureFn fn, void* user) {
    const size_t frameBytes = static_cast<size_t>(channels) * sizeof(float);
    // Holes are rare; their silence is made on the loop thread in a buffer kept for it.
    static thread_local std::vector<float> silence;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        const int frames = static_cast<int>(bytes / frameBytes);
        if (data) {
            fn(user, static_cast<const float*>(data), frames);
        } else if (frames > 0) {
            if (silence.size() < static_cast<size_t>(frames) * channels) silence.resize(static_cast<size_t>(frames) * channels, 0.0f);
            fn(user, silence.data(), frames);
        }
        pa_stream_drop(stream);
    }
}

void pulse_release_stream(PulseContext&, pa_stream*& stream) {
    if (!stream) return;
    pa_stream* released = stream;
    stream = nullptr;
    pa_stream_set_read_callback(released, nullptr, nullptr);
    pa_stream_set_write_callback(released, nullptr, nullptr);
    if (pa_stream_get_state(released) == PA_STREAM_CREATING) {
        // The library cannot disconnect a stream the server is still making (it has no channel
        // yet), and the server finishes it whenever it answers, however late: the answer ends
        // it. The reference is kept until then.
        pa_stream_set_state_callback(released, onReleasedState, nullptr);
        return;
    }
    pa_stream_set_state_callback(released, nullptr, nullptr);
    if (pa_stream_get_state(released) == PA_STREAM_READY) pa_stream_disconnect(released);
    pa_stream_unref(released);
}
