/*
 * Forwards each call of the worker's native interface to the static Hollin binding. It keeps no
 * state and catches nothing, so an exception from the binding reaches the worker, which handles it
 * there.
 */
#include "services/streaming/broadcast_native.h"

#include "hollin_bindings/hollin.h"

std::optional<EncodedPacket> HollinBroadcastNative::packetPop()
{
    return Hollin::packetPop();
}

int HollinBroadcastNative::packetCount()
{
    return Hollin::packetCount();
}

int HollinBroadcastNative::packetWaitFd()
{
    return Hollin::packetWaitFd();
}

int HollinBroadcastNative::encoderBitrate()
{
    return Hollin::encoderBitrate();
}

void HollinBroadcastNative::setEncoderBitrate(int kbps)
{
    Hollin::setEncoderBitrate(kbps);
}

void HollinBroadcastNative::requestKeyframe()
{
    Hollin::requestKeyframe();
}
