// Why going live is refused, checked in this order: the engine is not ready (its audio error
// when it has one), a broadcast is already on air or on its way, the channel has no complete
// stream target, the target is not RTMP or RTMPS, and, once the network has been asked again,
// there is no connection. The encoder's own failure comes after these.
#pragma once

#include "models/channel.h"

#include <QString>
#include <optional>

struct GoLiveFacts {
    bool ready = false;
    QString audioError;
    bool onAir = false;       // connecting, live or reconnecting
    bool goingLive = false;   // an earlier go-live has not finished yet
    // None until the network has been asked again.
    std::optional<bool> online;
};

std::optional<QString> goLiveRefusal(const Channel& channel, const GoLiveFacts& facts);

namespace go_live_text {
inline const char* const kNotReady = "Engine not ready";
inline const char* const kOnAir = "Already on air \u2014 end the broadcast before going live again.";
inline const char* const kGoingLive = "Already going live \u2014 wait a moment.";
inline const char* const kNoKey = "This channel has no stream key yet.";
inline const char* const kProto = "Only RTMP / RTMPS destinations are supported in this version.";
inline const char* const kOffline = "No internet connection \u2014 connect to Wi-Fi or mobile data, then try again.";
inline const char* const kResolution = "Could not set the output resolution";
inline const char* const kEncoder = "Encoder could not start";
}  // namespace go_live_text
