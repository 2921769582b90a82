// The decisions of the manual connection page, apart from its widgets.
#pragma once

#include "models/channel.h"

#include <QString>
#include <optional>
#include <variant>

namespace manual_connection {

inline constexpr const char* kMissingText = "Enter the server URL and the stream key.";
inline constexpr const char* kUnsupportedText =
    "Only rtmp:// and rtmps:// servers are supported in this version (SRT and WHIP are not).";

// The preset chip shown selected for `channel`: the last preset whose ingest address starts the
// channel's server address; "custom" for a new destination or when none matches.
QString initialPreset(const std::optional<Channel>& channel);

// The server address after the chip `presetKey` is chosen: its ingest address, or `current`
// unchanged for a preset without one.
QString addressAfterChip(const QString& presetKey, const QString& current);

// Checks the typed values and builds the manual channel; the error text when they cannot be saved.
std::variant<Channel, QString> buildChannel(const QString& name, const QString& server, const QString& key,
                                            const QString& presetKey);

}  // namespace manual_connection
