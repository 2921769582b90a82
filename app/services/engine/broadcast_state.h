// What the engine knows about the running broadcast as the screens read it: the overall state,
// one status per destination, the pre-flight warnings and the encoding values a broadcast or a
// recording starts with.
#pragma once

#include "services/streaming/broadcast_event.h"

#include <QString>

enum class BroadcastState { idle, connecting, live, reconnecting, failed };

// "idle", "connecting", "live", "reconnecting", "failed".
QString broadcastStateName(BroadcastState state);

// On air: live, connecting or reconnecting.
bool isOnAirState(BroadcastState state);

// One destination as the worker's last "stats" event reported it ("main" is the channel itself).
struct DestinationStatus {
    QString id;
    QString name;
    QString state;  // "idle", "connecting", "live", "reconnecting" or "failed"
    QString error;  // empty when none
    qint64 bytes = 0;
    qint64 backlogMs = 0;
    qint64 dropped = 0;
    qint64 reconnects = 0;
    double kbps = 0.0;

    bool isLive() const { return state == QLatin1String("live"); }

    static DestinationStatus fromTargetStats(const TargetStats& stats);

    bool operator==(const DestinationStatus&) const = default;
};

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
