// Loopback capture: a record stream on a sink's monitor source, handing what the system plays
// to a callback on the loop thread.
#pragma once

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

    PulseOpenResult open(PulseContext& context, const std::string& sourceId, const PulseStreamFormat& format,
                         PulseCaptureFn onFrames, void* user, std::string& reason);
    void close();
    bool isRunning() const { return stream_ != nullptr; }

private:
    static void onRead(pa_stream* stream, size_t bytes, void* user);

    PulseContext* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    int channels_ = 0;
    PulseCaptureFn onFrames_ = nullptr;
    void* user_ = nullptr;
};
