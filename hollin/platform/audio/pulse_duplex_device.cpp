#include "platform/audio/pulse_duplex_device.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMicRingMs = 500;
// The microphone's backlog allowed beyond what its source hands over at once, in periods.
constexpr int kMicJitterPeriods = 3;
constexpr int kOutRingMs = 500;
// The clock mixes one block this long; the device period is a whole number of them.
constexpr int kClockBlockMs = 10;
// A clock held up longer than this (a suspended process, a debugger) starts again from now
// instead of mixing the whole gap at once.
constexpr int64_t kClockRestartNs = 1000000000;

constexpr auto kStreamFlags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                             PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
// The microphone stays on its source: when the source goes the server ends the stream instead
// of moving it to another one (which would be a sink's monitor, the computer's own sound).
constexpr auto kRecordFlags = static_cast<pa_stream_flags_t>(kStreamFlags | PA_STREAM_DONT_MOVE);

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntilNs(int64_t deadline) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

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
    blockFrames_ = std::clamp(format.rate * kClockBlockMs / 1000, 1, maxRenderFrames_);
    outRing_ = std::make_unique<FeedRing>(format.channels, format.rate * kOutRingMs / 1000);
    outBlock_.assign(static_cast<size_t>(blockFrames_) * format.channels, 0.0f);
    const bool withCapture = !captureId.empty();
    if (withCapture) {
        micBlock_.assign(static_cast<size_t>(blockFrames_) * format.channels, 0.0f);
        micPrimed_ = false;
        micBlockFrames_ = 0;
    }

    outputLost_ = false;
    micLost_ = false;

    // The microphone and the clock make the device; the output joins when it can. A playback
    // stream that cannot be made (no output at all, or one that went between the list and the
    // open) leaves the device running with its output lost, to be reopened later.
    PulseOpenResult result = PulseOpenResult::Opened;
    std::string outputReason;
    {
        PulseLock lock(context.loop());
        const pa_sample_spec spec = pulse_sample_spec(format);
        if (withCapture) {
            record_ = pa_stream_new(context.context(), "Fennix microphone", &spec, nullptr);
            if (!record_) {
                reason = context.lastError();
                result = PulseOpenResult::NotMade;
            } else {
                pa_stream_set_state_callback(record_, onRecordState, this);
                pa_stream_set_read_callback(record_, onRead, this);
                const pa_buffer_attr recAttr = pulse_record_attr(format);
                if (pa_stream_connect_record(record_, captureId.c_str(), &recAttr, kRecordFlags) < 0) {
                    reason = context.lastError();
                    result = PulseOpenResult::NotMade;
                }
            }
        }
        if (result == PulseOpenResult::Opened && !connectPlayback(playbackId, outputReason)) {
            pulse_release_stream(*context_, playback_);
        }
        if (result == PulseOpenResult::Opened) {
            // Every stream is waited for until the server has answered for it, so none is let
            // go while the server is still making it (it would stay behind on the server).
            pa_stream* streams[2] = {};
            int count = 0;
            if (record_) streams[count++] = record_;
            if (playback_) streams[count++] = playback_;
            std::string waitReason;
            pulse_wait_streams_ready(context, streams, count, waitReason);
            if (record_ && pa_stream_get_state(record_) != PA_STREAM_READY) {
                reason = waitReason.empty() ? context.lastError() : waitReason;
                result = PulseOpenResult::NotMade;
            } else if (playback_ && pa_stream_get_state(playback_) != PA_STREAM_READY) {
                outputReason = waitReason.empty() ? context.lastError() : waitReason;
                pulse_release_stream(context, playback_);
            }
        }
        // The record stream sends nothing before it is uncorked, so its ring can be sized now.
        if (result == PulseOpenResult::Opened && record_) makeMicrophoneRing();
        if (result == PulseOpenResult::Opened && record_ && !pulse_uncork(context, record_, reason)) {
            result = PulseOpenResult::StartFailed;
        }
        if (result == PulseOpenResult::Opened && playback_ && !pulse_uncork(context, playback_, outputReason)) {
            pulse_release_stream(context, playback_);
        }
        if (result == PulseOpenResult::Opened && !startClock()) {
            reason = "the mixing thread could not start";
            result = PulseOpenResult::StartFailed;
        }
        if (result != PulseOpenResult::Opened) {
            pulse_release_stream(context, record_);
            pulse_release_stream(context, playback_);
        }
    }
    if (result != PulseOpenResult::Opened) {
        micRing_.reset();
        outRing_.reset();
        context_ = nullptr;
        return result;
    }
    if (!playback_) {
        outputLost_ = true;
        core_log("audio: the device runs without an output for now (%s)", outputReason.c_str());
    }
    open_ = true;
    return result;
}

bool PulseDuplexDevice::connectPlayback(const std::string& playbackId, std::string& reason) {
    const pa_sample_spec spec = pulse_sample_spec(format_);
    playback_ = pa_stream_new(context_->context(), "Fennix output", &spec, nullptr);
    if (!playback_) {
        reason = context_->lastError();
        return false;
    }
    pa_stream_set_state_callback(playback_, onPlaybackState, this);
    pa_stream_set_write_callback(playback_, onWrite, this);
    const pa_buffer_attr attr = pulse_playback_attr(format_);
    const char* sink = playbackId.empty() ? nullptr : playbackId.c_str();
    if (pa_stream_connect_playback(playback_, sink, &attr, kStreamFlags, nullptr, nullptr) < 0) {
        reason = context_->lastError();
        return false;
    }
    return true;
}

bool PulseDuplexDevice::reopenOutput(const std::string& playbackId, std::string& reason) {
    if (!open_ || !context_ || !context_->ready()) {
        reason = "not connected";
        return false;
    }
    PulseLock lock(context_->loop());
    pulse_release_stream(*context_, playback_);
    if (!connectPlayback(playbackId, reason) || !pulse_wait_streams_ready(*context_, &playback_, 1, reason) ||
        !pulse_uncork(*context_, playback_, reason)) {
        pulse_release_stream(*context_, playback_);
        return false;  // still lost: the next try makes a new stream again
    }
    outputLost_ = false;
    return true;
}

void PulseDuplexDevice::onPlaybackState(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseDuplexDevice*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->outputLost_ = true;
    pa_threaded_mainloop_signal(self->context_->loop(), 0);
}

// The microphone's source went away (or the server ended the stream): from now on the clock
// mixes without it, and nothing of what waits in its ring is played.
void PulseDuplexDevice::onRecordState(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseDuplexDevice*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->micLost_ = true;
    pa_threaded_mainloop_signal(self->context_->loop(), 0);
}

void PulseDuplexDevice::close() {
    stopClock();  // no block is mixed once close returns
    if (context_ && context_->loop()) {
        PulseLock lock(context_->loop());
        pulse_release_stream(*context_, record_);
        pulse_release_stream(*context_, playback_);
    }
    record_ = nullptr;
    playback_ = nullptr;
    context_ = nullptr;
    open_ = false;
    outputLost_ = false;
    micLost_ = false;
    micRing_.reset();
    outRing_.reset();
}

bool PulseDuplexDevice::startClock() {
    clockRunning_ = true;
    if (core_thread_start(&clock_, &PulseDuplexDevice::clockMain, this) == 0) return true;
    clockRunning_ = false;
    return false;
}

void PulseDuplexDevice::stopClock() {
    clockRunning_ = false;
    core_thread_join(&clock_);
}

void PulseDuplexDevice::clockMain(void* arg) { static_cast<PulseDuplexDevice*>(arg)->runClock(); }

// Block after block against the monotonic clock. The frames due are counted from the start, so
// the pace never drifts by rounding, and a late wake-up mixes every block it missed.
void PulseDuplexDevice::runClock() {
    core_thread_name("hollin-audio");
    // Ahead of ordinary work where the system allows it; without the right it runs as it is.
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO));
    const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    core_log("audio: mixing every %d frames at %s priority", blockFrames_, realTime ? "real-time" : "normal");

    const int64_t rate = format_.rate;
    int64_t start = monotonicNs();
    int64_t mixed = 0;  // frames mixed since `start`
    while (clockRunning_.load(std::memory_order_relaxed)) {
        const int64_t due = (monotonicNs() - start) * rate / 1000000000;
        if ((due - mixed) * 1000000000 > kClockRestartNs * rate) {
            core_log("audio: the mixing clock was held up for %lld ms; it starts again from now",
                     static_cast<long long>((due - mixed) * 1000 / rate));
            start = monotonicNs();
            mixed = 0;
            continue;
        }
        while (mixed + blockFrames_ <= due && clockRunning_.load(std::memory_order_relaxed)) {
            mixOneBlock();
            mixed += blockFrames_;
        }
        if (mixed >= rate) {  // whole seconds move into the origin, so the products stay small
            start += 1000000000;
            mixed -= rate;
        }
        sleepUntilNs(start + (mixed + blockFrames_) * 1000000000 / rate);
    }
}

// One block: the microphone in, the programme to the mixer's taps, the local output into the
// output ring. When the output ring is full (an output that stopped asking) the block's local
// output is lost; the programme is not.
void PulseDuplexDevice::mixOneBlock() {
    const float* input = micRing_ && !micLost_.load(std::memory_order_relaxed) ? takeMicrophone(blockFrames_) : nullptr;
    render_(user_, input, outBlock_.data(), blockFrames_);
    outRing_->write(outBlock_.data(), blockFrames_);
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
    if (!self->micRing_ || self->micLost_.load()) return;
    pulse_drain_record(stream, self->format_.channels, onCaptured, self);
}

// The ring for the microphone, made once the record stream is ready. A source hands over its
// sound in pieces of the latency the server settled on for it: one period for most, but a
// source of fixed latency (network, some virtual and wireless ones) delivers blocks of that
// latency at once. The ring holds two such blocks, and the backlog limit grows by one and the
// hold before it, so a block is played whole instead of being cut down to a period.
void PulseDuplexDevice::makeMicrophoneRing() {
    const int periodFrames = format_.rate * format_.periodMs / 1000;
    const size_t frameBytes = static_cast<size_t>(format_.channels) * sizeof(float);
    int sourceBlock = 0;
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(record_)) {
        if (attr->fragsize != static_cast<uint32_t>(-1)) sourceBlock = static_cast<int>(attr->fragsize / frameBytes);
    }
    micBlockFrames_ = sourceBlock > kMicJitterPeriods * periodFrames ? sourceBlock : 0;
    // Such a block comes as the last one runs out: reading starts a tenth of a block later (never
    // less than the jitter allowance), so a block that comes a little late still finds sound
    // waiting; the larger the block, the later a late one comes.
    micHoldFrames_ = micBlockFrames_ > 0 ? std::max(kMicJitterPeriods * periodFrames, micBlockFrames_ / 10) : 0;
    if (micBlockFrames_ > 0) {
        core_log("audio: the microphone hands over its sound in blocks of %d ms; the mix takes each block whole",
                 static_cast<int>(static_cast<int64_t>(micBlockFrames_) * 1000 / format_.rate));
    }
    const int ringFrames = 2 * (micBlockFrames_ + micHoldFrames_) + format_.rate * kMicRingMs / 1000;
    micRing_ = std::make_unique<FeedRing>(format_.channels, ringFrames);
}

// The microphone frames for one block. The ring works as a small jitter buffer: reading
// starts once half a period waits beyond the piece (and, for a source of large blocks, after
// the hold), an underrun pads with silence and waits to refill, and a backlog beyond three
// periods (and the source's own block and hold) is cut so the microphone never drifts late.
const float* PulseDuplexDevice::takeMicrophone(int frames) {
    const int channels = format_.channels;
    const int periodFrames = format_.rate * format_.periodMs / 1000;
    float* block = micBlock_.data();
    int waiting = micRing_->available();
    if (!micPrimed_ && waiting >= frames + periodFrames / 2) {
        micPrimed_ = true;
        micHeld_ = 0;
    }
    if (!micPrimed_ || micHeld_ < micHoldFrames_) {
        if (micPrimed_) micHeld_ += frames;
        std::memset(block, 0, static_cast<size_t>(frames) * channels * sizeof(float));
        return block;
    }
    const int kept = micBlockFrames_ + micHoldFrames_;
    if (waiting > frames + kept + kMicJitterPeriods * periodFrames) {
        micRing_->discard(waiting - frames - kept - periodFrames);
    }
    const int got = micRing_->read(block, frames);
    if (got < frames) {
        std::memset(block + static_cast<size_t>(got) * channels, 0,
                    static_cast<size_t>(frames - got) * channels * sizeof(float));
        micPrimed_ = false;
    }
    return block;
}

// Fills the output's request from the output ring. Sound beyond the request and two periods
// is the output falling behind the clock: the oldest goes, so the local output keeps a short
// latency. A shortfall (the clock woke late) is filled with silence, which keeps the stream
// running; the late sound plays at the next request.
void PulseDuplexDevice::onWrite(pa_stream* stream, size_t bytes, void* user) {
    auto* self = static_cast<PulseDuplexDevice*>(user);
    FeedRing& ring = *self->outRing_;
    const int channels = self->format_.channels;
    const size_t frameBytes = static_cast<size_t>(channels) * sizeof(float);
    const int periodFrames = self->format_.rate * self->format_.periodMs / 1000;
    const int keep = static_cast<int>(bytes / frameBytes) + 2 * periodFrames;
    const int waiting = ring.available();
    if (waiting > keep) ring.discard(waiting - keep);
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
        const int got = ring.read(out, frames);
        if (got < frames) {
            std::memset(out + static_cast<size_t>(got) * channels, 0, static_cast<size_t>(frames - got) * frameBytes);
        }
        const size_t written = static_cast<size_t>(frames) * frameBytes;
        pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE);
        remaining -= written;
    }
}
