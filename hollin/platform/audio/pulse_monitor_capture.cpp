#include "platform/audio/pulse_monitor_capture.h"

PulseMonitorCapture::~PulseMonitorCapture() { close(); }

PulseOpenResult PulseMonitorCapture::open(PulseContext& context, const std::string& sourceId,
                                          const PulseStreamFormat& format, PulseCaptureFn onFrames,
                                          void* user, std::string& reason) {
    close();
    if (!context.ready()) {
        reason = "not connected";
        return PulseOpenResult::NotMade;
    }
    context_ = &context;
    channels_ = format.channels;
    onFrames_ = onFrames;
    user_ = user;
    const pa_sample_spec spec = pulse_sample_spec(format);
    PulseOpenResult result = PulseOpenResult::Opened;
    {
        PulseLock lock(context.loop());
        stream_ = pa_stream_new(context.context(), "Fennix system audio", &spec, nullptr);
        if (!stream_) {
            reason = context.lastError();
            result = PulseOpenResult::NotMade;
        } else {
            pulse_signal_on_state(stream_, context.loop());
            pa_stream_set_read_callback(stream_, onRead, this);
            const pa_buffer_attr attr = pulse_record_attr(format);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_record(stream_, sourceId.c_str(), &attr, flags) < 0 ||
                !pulse_wait_streams_ready(context, &stream_, 1, reason)) {
                if (reason.empty()) reason = context.lastError();
                result = PulseOpenResult::NotMade;
            } else if (!pulse_uncork(context, stream_, reason)) {
                result = PulseOpenResult::StartFailed;
            }
        }
        if (result != PulseOpenResult::Opened) pulse_release_stream(stream_);
    }
    if (result != PulseOpenResult::Opened) context_ = nullptr;
    return result;
}

void PulseMonitorCapture::close() {
    if (context_ && context_->loop()) {
        PulseLock lock(context_->loop());
        pulse_release_stream(stream_);
    }
    stream_ = nullptr;
    context_ = nullptr;
}

void PulseMonitorCapture::onRead(pa_stream* stream, size_t, void* user) {
    auto* self = static_cast<PulseMonitorCapture*>(user);
    pulse_drain_record(stream, self->channels_, self->onFrames_, self->user_);
}
