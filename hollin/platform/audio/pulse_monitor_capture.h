// Loopback capture: a record stream on a sink's monitor source, handing what the system plays
// to a callback on the loop thread. The stream stays on that monitor: when its sink goes away
// the server ends it instead of moving it to another source (which would be the microphone),
// and the capture counts as lost until it is opened again.
#pragma once

#include <atomic>
#include <string>

#include "platform/audio/pulse_context.h"
#include "platform/audio/pulse_duplex_device.h"
#include "platform/audio/pulse_stream.h"

class PulseMonitorCapture {
public:
    PulseMonitorCapture() = default;
    ~PulseMonitorCapture();
    PulseMonitorCapture(const PulseMonitorCapture&) = delete;
    PulseMonitorCapture& operator=(const PulseMonitorCapture&) = delete;

    // `onLost` (may be null) runs once on the loop thread when the server ends the stream.
    PulseOpenResult open(PulseContext& context, const std::string& sourceId, const PulseStreamFormat& format,
                         PulseCaptureFn onFrames, void (*onLost)(void* user), void* user, std::string& reason);
    void close();
    bool isRunning() const { return stream_ != nullptr && !lost_.load(); }
    bool lost() const { return lost_.load(); }

private:
    static void onRead(pa_stream* stream, size_t bytes, void* user);
    static void onState(pa_stream* stream, void* user);

    PulseContext* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    int channels_ = 0;
    PulseCaptureFn onFrames_ = nullptr;
    void (*onLost_)(void* user) = nullptr;
    void* user_ = nullptr;
    bool opened_ = false;            // under the loop lock
    std::atomic<bool> lost_{false};  // set on the loop thread
};
