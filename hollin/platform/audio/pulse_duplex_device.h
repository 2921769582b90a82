// The engine's main device on the sound server: a playback stream whose write requests drive
// the mixer, and, when a microphone is wanted, a record stream whose frames wait in a short
// ring until the next write request takes them (PulseAudio has no duplex stream).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/feed_ring.h"
#include "platform/audio/pulse_context.h"
#include "platform/audio/pulse_stream.h"

// Runs on the loop thread for every piece of output: `input` is null without a microphone.
using PulseRenderFn = void (*)(void* user, const float* input, float* output, int frames);

enum class PulseOpenResult {
    Opened,
    NotMade,      // a stream could not be made or connected
    StartFailed,  // the streams came up but would not start
};

class PulseDuplexDevice {
public:
    PulseDuplexDevice() = default;
    ~PulseDuplexDevice();
    PulseDuplexDevice(const PulseDuplexDevice&) = delete;
    PulseDuplexDevice& operator=(const PulseDuplexDevice&) = delete;

    // Opens playback on `playbackId` and, when `captureId` is not empty, capture from it; the
    // render function gets pieces of at most `maxRenderFrames`. `reason` explains a failure.
    PulseOpenResult open(PulseContext& context, const std::string& playbackId, const std::string& captureId,
                         const PulseStreamFormat& format, int maxRenderFrames, PulseRenderFn render,
                         void* user, std::string& reason);
    void close();

    bool isOpen() const { return playback_ != nullptr; }
    bool hasCapture() const { return record_ != nullptr; }
    // Microphone to mixer: the server's record latency plus what waits in the ring; -1 unknown.
    int64_t captureLatencyUs();

private:
    static void onWrite(pa_stream* stream, size_t bytes, void* user);
    static void onRead(pa_stream* stream, size_t bytes, void* user);
    static void onCaptured(void* user, const float* samples, int frames);
    const float* takeMicrophone(int frames);
    void mixWhileOutputStalls();

    PulseContext* context_ = nullptr;
    pa_stream* playback_ = nullptr;
    pa_stream* record_ = nullptr;
    PulseStreamFormat format_;
    int maxRenderFrames_ = 0;
    PulseRenderFn render_ = nullptr;
    void* user_ = nullptr;

    // Loop-thread state: written by the record callback, read by the write callback.
    std::unique_ptr<FeedRing> micRing_;
    std::vector<float> micBlock_;
    std::vector<float> stalledOutput_;  // where the local output goes while the output stalls
    bool micPrimed_ = false;
    pa_usec_t lastWriteUs_ = 0;  // the output's last request, on the library's monotonic clock
};
