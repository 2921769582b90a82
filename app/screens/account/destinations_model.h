// The decisions of the multistream destinations page and its add/edit dialog, apart from the
// widgets.
#pragma once

#include "models/channel.h"
#include "services/engine/engine_state.h"

#include <QList>
#include <QString>
#include <optional>

namespace destinations {

inline constexpr const char* kUnsupportedText = "Only rtmp:// and rtmps:// destinations are supported.";
// Said after a change saved while on air: the running broadcast keeps the destinations it
// started with.
inline constexpr const char* kNextBroadcastText = "Saved. The change applies from the next broadcast.";
// Above the cards while on air.
inline constexpr const char* kOnAirNote =
    "You are on air: the running broadcast keeps its destinations. Changes here apply from the next broadcast.";

// The Material icon of a destination's card by platform.
QString platformIcon(const QString& platform);

// The line under a destination's name: the target's host, with " · RTMPS" for an rtmps://
// address; "Not configured" without a host. Never the stream key.
QString targetLine(const StreamTarget& target);

// A destination's status pill while the broadcast is on air.
struct StatusPill {
    enum class Tone { live, warn };
    QString text;  // looked up already
    Tone tone = Tone::warn;
};
// Nothing off air, or when the worker reports nothing for `id`.
std::optional<StatusPill> statusPill(bool onAir, const QList<DestinationStatus>& statuses, const QString& id);

// What the dialog holds.
struct DialogValues {
    QString name;
    QString server;
    QString key;
    QString platform;
};

// A new destination starts on YouTube with its address; an existing one with its own values.
DialogValues initialValues(const Destination* existing);
// Choosing a chip: the platform, the preset's address (when it has one), and the preset's label
// as the name unless the operator typed one.
void chooseChip(DialogValues& values, const QString& presetKey);

// What saving the dialog does to the library.
struct SaveResult {
    std::optional<QString> error;  // the error notice; nothing is saved
    StreamTarget target;
    // The name to store; none keeps the existing destination's name.
    std::optional<QString> name;
};
SaveResult save(const DialogValues& values, bool isNew);

}  // namespace destinations
