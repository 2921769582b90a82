#include "platform/audio/pulse_duplex_device.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMicRingMs = 500;
// An output that has asked for nothing this long has stalled (a null sink holds about two
// seconds of silence it rendered before the stream joined, and starts asking only after it).
constexpr pa_usec_t kOutputStallUs = 100000;

}  // namespace

PulseDuplexDevice::~PulseDuplexDevice() { close(); }

PulseOpenResult PulseDuplexDevice::open(PulseContext& context, const std::string& playbackId,
                                        const std::string& captureId, const PulseStreamFormat& format,
                                        int maxRenderFrames, PulseRenderFn render, void* user,
                                        std::string& reason) {
    close();
    if (!context.ready()) {
        reason = "not connected";
        return PulseOpenResult::NotMade;
    }
    context_ = &context;
    format_ = format;
    maxRenderFrames_ = std::max(1, maxRenderFrames);
    render_ = render;
    user_ = user;
    const bool withCapture = !captureId.empty();
    if (withCapture) {
        micRing_ = std::make_unique<FeedRing>(format.channels, format.rate * kMicRingMs / 1000);
        micBlock_.assign(static_cast<size_t>(maxRenderFrames_) * format.channels, 0.0f);
        stalledOutput_.assign(static_cast<size_t>(maxRenderFrames_) * format.channels, 0.0f);
        micPrimed_ = false;
        lastWriteUs_ = pa_rtclock_now();
    }

    const pa_sample_spec spec = pulse_sample_spec(format);
    PulseOpenResult result = PulseOpenResult::Opened;
    {
        PulseLock lock(context.loop());
        playback_ = pa_stream_new(context.context(), "Fennix output", &spec, nullptr);
        if (withCapture) record_ = pa_stream_new(context.context(), "Fennix microphone", &spec, nullptr);
        if (!playback_ || (withCapture && !record_)) {
            reason = context.lastError();
            result = PulseOpenResult::NotMade;
        }
        if (result == PulseOpenResult::Opened) {
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
            pulse_signal_on_state(playback_, context.loop());
            pa_stream_set_write_callback(playback_, onWrite, this);
            const pa_buffer_attr playAttr = pulse_playback_attr(format);
            const char* sink = playbackId.empty() ? nullptr : playbackId.c_str();
            if (pa_stream_connect_playback(playback_, sink, &playAttr, flags, nullptr, nullptr) < 0) {
                reason = context.lastError();
                result = PulseOpenResult::NotMade;
            }
            if (result == PulseOpenResult::Opened && record_) {
                pulse_signal_on_state(record_, context.loop());
                pa_stream_set_read_callback(record_, onRead, this);
                const pa_buffer_attr recAttr = pulse_record_attr(format);
                if (pa_stream_connect_record(record_, captureId.c_str(), &recAttr, flags) < 0) {
                    reason = context.lastError();
                    result = PulseOpenResult::NotMade;
                }
            }
        }
        if (result == PulseOpenResult::Opened) {
            pa_stream* streams[2] = {playback_, record_};
            if (!pulse_wait_streams_ready(context, streams, record_ ? 2 : 1, reason)) {
                result = PulseOpenResult::NotMade;
            }
        }
        if (result == PulseOpenResult::Opened) {
            if ((record_ && !pulse_uncork(context, record_, reason)) || !pulse_uncork(context, playback_, reason)) {
                result = PulseOpenResult::StartFailed;
            }
        }
        if (result != PulseOpenResult::Opened) {
            pulse_release_stream(record_);
            pulse_release_stream(playback_);
        }
    }
    if (result != PulseOpenResult::Opened) {
        micRing_.reset();
        context_ = nullptr;
    }
    return result;
}

void PulseDuplexDevice::close() {
    if (context_ && context_->loop()) {
        PulseLock lock(context_->loop());
        pulse_release_stream(record_);
        pulse_release_stream(playback_);
    }
    record_ = nullptr;
    playback_ = nullptr;
    context_ = nullptr;
    micRing_.reset();
}

int64_t PulseDuplexDevice::captureLatencyUs() {
    if (!record_ || !context_ || !micRing_) return -1;
    PulseLock lock(context_->loop());
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(record_, &latency, &negative) < 0) return -1;
    const int64_t serverUs = negative ? 0 : static_cast<int64_t>(latency);
    return serverUs + static_cast<int64_t>(micRing_->available()) * 1000000 / format_.rate;
}

void PulseDuplexDevice::onCaptured(void* user, const float* samples, int frames) {
    auto* self = static_cast<PulseDuplexDevice*>(user);
    self->micRing_->write(samples, frames);
}

void PulseDuplexDevice::onRead(pa_stream* stream, size_t, void* user) {
    auto* self = static_cast<PulseDuplexDevice*>(user);
    if (!self->micRing_) return;
    pulse_drain_record(stream, self->format_.channels, onCaptured, self);
    if (self->render_ && pa_rtclock_now() - self->lastWriteUs_ > kOutputStallUs) self->mixWhileOutputStalls();
}

// While the output asks for nothing, the microphone's own pace runs the mixer so the programme
// keeps its sound; the local output of those pieces has nowhere to go and is dropped. One
// period stays in the ring, so the output finds the microphone primed when it asks again.
void PulseDuplexDevice::mixWhileOutputStalls() {
    const int periodFrames = format_.rate * format_.periodMs / 1000;
    for (int spare = micRing_->available() - periodFrames; spare > 0; spare = micRing_->available() - periodFrames) {
        const int piece = std::min(maxRenderFrames_, spare);
        const int got = micRing_->read(micBlock_.data(), piece);
        if (got <= 0) break;
        render_(user_, micBlock_.data(), stalledOutput_.data(), got);
    }
    micPrimed_ = true;
}

// The microphone frames for one render piece. The ring works as a small jitter buffer: reading
// starts once half a period waits beyond the piece, an underrun pads with silence and waits to
// refill, and a backlog beyond three periods is cut so the microphone never drifts late.
const float* PulseDuplexDevice::takeMicrophone(int frames) {
    const int channels = format_.channels;
    const int periodFrames = format_.rate * format_.periodMs / 1000;
    float* block = micBlock_.data();
    int waiting = micRing_->available();
    if (!micPrimed_ && waiting >= frames + periodFrames / 2) micPrimed_ = true;
    if (!micPrimed_) {
        std::memset(block, 0, static_cast<size_t>(frames) * channels * sizeof(float));
        return block;
    }
    if (waiting > frames + 3 * periodFrames) {
        micRing_->discard(waiting - frames - periodFrames);
    }
    const int got = micRing_->read(block, frames);
    if (got < frames) {
        std::memset(block + static_cast<size_t>(got) * channels, 0,
                    static_cast<size_t>(frames - got) * channels * sizeof(float));
        micPrimed_ = false;
    }
    return block;
}

void PulseDuplexDevice::onWrite(pa_stream* stream, size_t bytes, void* user) {
    auto* self = static_cast<PulseDuplexDevice*>(user);
    self->lastWriteUs_ = pa_rtclock_now();
    const int channels = self->format_.channels;
    const size_t frameBytes = static_cast<size_t>(channels) * sizeof(float);
    size_t remaining = bytes;
    while (remaining >= frameBytes) {
        void* data = nullptr;
        size_t granted = remaining;
        if (pa_stream_begin_write(stream, &data, &granted) < 0 || !data) break;
        const int frames = static_cast<int>(std::min(granted, remaining) / frameBytes);
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        auto* out = static_cast<float*>(data);
        for (int done = 0; done < frames;) {
            const int piece = std::min(self->maxRenderFrames_, frames - done);
            const float* input = self->micRing_ ? self->takeMicrophone(piece) : nullptr;
            self->render_(self->user_, input, out + static_cast<size_t>(done) * channels, piece);
            done += piece;
        }
        const size_t written = static_cast<size_t>(frames) * frameBytes;
        pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE);
        remaining -= written;
    }
}
