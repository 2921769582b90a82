// The destinations one "start" command carries: the channel itself as "main", then every enabled
// extra destination whose target is complete and uses RTMP or RTMPS, in library order.
//
// Addresses and stream keys are trimmed here, where the command is built: a key pasted with a
// line feed would otherwise reach the ingest as part of the stream name and fail there.
#pragma once

#include "models/channel.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

// The same target with its address and key trimmed.
StreamTarget trimmedTarget(const StreamTarget& target);

// Complete and of a supported scheme once trimmed.
bool isUsableTarget(const StreamTarget& target);

struct BroadcastTargets {
    QVariantList commandTargets;  // maps of "id", "name", "url", "key"
    QStringList names;            // in the same order; the history lists them
    QStringList keys;             // the trimmed stream keys, to keep them out of every log
};

BroadcastTargets broadcastTargets(const Channel& channel, const QList<DestinationPtr>& extras);
