// The engine's main device on the sound server: a mixing clock, a playback stream and, when a
// microphone is wanted, a record stream (PulseAudio has no duplex stream).
//
// The mixer runs on its own thread, one block every block duration against the monotonic
// clock, so the programme has a steady pace whatever the output does: a late wake-up is made
// good by mixing the missed blocks at once. The microphone's frames wait in a short ring for
// the clock to take them (longer for a source that hands over its sound in large blocks); the
// local output of each block waits in another for the playback stream's requests. An output
// that asks for less than the clock makes loses its own oldest sound there; the programme never
// waits for the output, and goes on when the output's device goes away.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/feed_ring.h"
#include "core/core.h"
#include "platform/audio/pulse_context.h"
#include "platform/audio/pulse_stream.h"

// Runs on the device's clock thread for every block: `input` is null without a microphone.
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

    // Starts the mixing clock with capture from `captureId` (none when empty) and playback on
    // `playbackId` (empty: the server's default); the render function gets blocks of at most
    // `maxRenderFrames`. The open fails only for the microphone or the clock (`reason` says
    // why); without a playback stream the device runs with its output lost.
    PulseOpenResult open(PulseContext& context, const std::string& playbackId, const std::string& captureId,
                         const PulseStreamFormat& format, int maxRenderFrames, PulseRenderFn render,
                         void* user, std::string& reason);
    void close();

    bool isOpen() const { return open_; }
    bool hasCapture() const { return record_ != nullptr; }
    // The record stream has ended under the device (its source went away; the server never
    // moves it to another). The clock goes on without the microphone.
    bool captureLost() const { return micLost_.load(); }
    // The playback stream has ended under the device (its output went away and the server had
    // nowhere to move it). The clock and the microphone go on; only the local output is silent.
    bool outputLost() const { return outputLost_.load(); }
    // Replaces a lost playback stream by a new one on `playbackId` (empty: the server's
    // default) while the clock and the microphone go on. `reason` explains a failure.
    bool reopenOutput(const std::string& playbackId, std::string& reason);
    // Microphone to mixer: the server's record latency plus what waits in the ring; -1 unknown.
    int64_t captureLatencyUs();

private:
    static void onWrite(pa_stream* stream, size_t bytes, void* user);
    static void onPlaybackState(pa_stream* stream, void* user);
    // With the loop lock held: a new playback stream on `playbackId`, connecting (corked).
    bool connectPlayback(const std::string& playbackId, std::string& reason);
    static void onRead(pa_stream* stream, size_t bytes, void* user);
    static void onRecordState(pa_stream* stream, void* user);
    static void onCaptured(void* user, const float* samples, int frames);
    static void clockMain(void* arg);
    void runClock();
    void mixOneBlock();
    void makeMicrophoneRing();
    const float* takeMicrophone(int frames);
    bool startClock();
    void stopClock();

    PulseContext* context_ = nullptr;
    bool open_ = false;
    pa_stream* playback_ = nullptr;
    std::atomic<bool> outputLost_{false};  // set on the loop thread
    pa_stream* record_ = nullptr;
    std::atomic<bool> micLost_{false};  // set on the loop thread
    PulseStreamFormat format_;
    int maxRenderFrames_ = 0;
    PulseRenderFn render_ = nullptr;
    void* user_ = nullptr;

    // Microphone: written by the record callback (loop thread), read by the clock thread.
    std::unique_ptr<FeedRing> micRing_;
    std::vector<float> micBlock_;
    bool micPrimed_ = false;  // clock thread only
    int micBlockFrames_ = 0;  // the source's block when it is larger than the jitter allowance
    int micHoldFrames_ = 0;   // silence played before such blocks are read
    int micHeld_ = 0;         // clock thread only: silence played since the ring was primed
    // Local output: written by the clock thread, read by the write callback (loop thread).
    std::unique_ptr<FeedRing> outRing_;
    std::vector<float> outBlock_;  // clock thread only

    int blockFrames_ = 0;
    CoreThread clock_{};
    std::atomic<bool> clockRunning_{false};
};
