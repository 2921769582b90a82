// Going live's own records beside the engine's broadcast state: the pre-flight warnings and the
// encoding values a broadcast or a recording starts with.
#pragma once

#include "services/engine/engine_state.h"
#include "services/streaming/broadcast_event.h"

#include <QString>

// "idle", "connecting", "live", "reconnecting", "failed".
QString broadcastStateName(BroadcastState state);

// On air: live, connecting or reconnecting.
bool isOnAirState(BroadcastState state);

// One destination as the worker's "stats" event reports it.
DestinationStatus destinationStatusFrom(const TargetStats& stats);

// A warning shown before going live; `code` is "key", "proto", "black", "mic" or "net".
struct PreflightIssue {
    QString code;
    QString message;

    bool operator==(const PreflightIssue&) const = default;
};

// The picture size, rates and key-frame interval (seconds) of a broadcast or recording.
struct OutputEncoding {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int kbps = 2500;
    int maxKbps = 3000;
    int audioKbps = 128;
    int keyint = 2;

    // "<width>x<height>@<fps>", as the history and the panel show it.
    QString resolution() const;

    bool operator==(const OutputEncoding&) const = default;
};
