/*
 * Records one source of the sound server and hands its samples to a callback. Opening connects a
 * corked stream, waits until it is ready and then starts it, all under the loop lock. From then on
 * the loop thread drives everything: arriving sound goes to the frame callback, and the end of a
 * running stream goes to the loss callback.
 */
#include "platform/audio/pulse_monitor_capture.h"

PulseMonitorCapture::~PulseMonitorCapture() { close(); }

PulseOpenResult PulseMonitorCapture::open(PulseContext& context, const std::string& sourceId,
                                          const PulseStreamFormat& format, PulseCaptureFn onFrames,
                                          void (*onLost)(void* user), void* user, std::string& reason) {
    close();
    if (!context.ready()) {
        reason = "not connected";
        return PulseOpenResult::NotMade;
    }
    // Set before the stream exists, because onState reaches the loop through it as soon as the
    // stream connects.
    context_ = &context;
    channels_ = format.channels;
    onFrames_ = onFrames;
    onLost_ = onLost;
    user_ = user;
    lost_ = false;
    const pa_sample_spec spec = pulse_sample_spec(format);
    PulseOpenResult result = PulseOpenResult::Opened;
    {
        PulseLock lock(context.loop());
        stream_ = pa_stream_new(context.context(), "Fennix system audio", &spec, nullptr);
        if (!stream_) {
            reason = context.lastError();
            result = PulseOpenResult::NotMade;
        } else {
            pa_stream_set_state_callback(stream_, onState, this);
            pa_stream_set_read_callback(stream_, onRead, this);
            const pa_buffer_attr attr = pulse_record_attr(format);
            const auto flags =
                static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            // A refused connect skips the wait, so the reason may still be empty and is then taken
            // from the context.
            if (pa_stream_connect_record(stream_, sourceId.c_str(), &attr, flags) < 0 ||
                !pulse_wait_streams_ready(context, &stream_, 1, reason)) {
                if (reason.empty()) reason = context.lastError();
                result = PulseOpenResult::NotMade;
            } else if (!pulse_uncork(context, stream_, reason)) {
                result = PulseOpenResult::StartFailed;
            } else {
                // Still under the loop lock, so no state callback can run between the successful
                // start and this mark.
                opened_ = true;
            }
        }
        if (result != PulseOpenResult::Opened) pulse_release_stream(context, stream_);
    }
    if (result != PulseOpenResult::Opened) context_ = nullptr;
    return result;
}

void PulseMonitorCapture::close() {
    if (context_ && context_->loop()) {
        PulseLock lock(context_->loop());
        pulse_release_stream(*context_, stream_);
    }
    stream_ = nullptr;
    context_ = nullptr;
    opened_ = false;
    lost_ = false;
}

// Only a stream that was running counts as lost; one that fails while it is being opened is a
// failed open.
void PulseMonitorCapture::onState(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseMonitorCapture*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // The exchange lets only the first bad state through, so a stream that fails and then
    // terminates is reported once.
    if (!PA_STREAM_IS_GOOD(state) && self->opened_ && !self->lost_.exchange(true) && self->onLost_) {
        // Runs on the loop thread, so the callback must not call close() or open(), which take the
        // loop lock.
        self->onLost_(self->user_);
    }
    // Good states signal too: this wakes open() while it waits for the stream to become ready.
    pa_threaded_mainloop_signal(self->context_->loop(), 0);
}

void PulseMonitorCapture::onRead(pa_stream* stream, size_t, void* user) {
    auto* self = static_cast<PulseMonitorCapture*>(user);
    pulse_drain_record(stream, self->channels_, self->onFrames_, self->user_);
}
