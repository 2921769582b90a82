#pragma once

// What the broadcast worker asks of the native media core: the packet queue and the
// encoder's live controls. The worker reaches them only through this, on its own thread.

#include "hollin_bindings/hollin_records.h"

#include <optional>

class BroadcastNative {
public:
    virtual ~BroadcastNative() = default;
    // The oldest queued packet (peek, then read), or none.
    virtual std::optional<EncodedPacket> packetPop() = 0;
    virtual int packetCount() = 0;
    // A descriptor that becomes readable when a packet arrives in an empty queue; the worker
    // then sleeps until it does instead of polling. After a take that found the queue empty
    // the worker empties it (eventfd semantics) and looks at packetCount() once more. -1: none,
    // the worker polls on its pump timer.
    virtual int packetWaitFd() { return -1; }
    // The encoder's current video target, kbps.
    virtual int encoderBitrate() = 0;
    virtual void setEncoderBitrate(int kbps) = 0;
    virtual void requestKeyframe() = 0;
};

// Through the process's binding of libhollin.so. Each call may throw the binding's errors.
class HollinBroadcastNative : public BroadcastNative {
public:
    std::optional<EncodedPacket> packetPop() override;
    int packetCount() override;
    int packetWaitFd() override;
    int encoderBitrate() override;
    void setEncoderBitrate(int kbps) override;
    void requestKeyframe() override;
};
