// The decisions of the channel picker, apart from its widgets.
#pragma once

#include "models/channel.h"
#include "services/engine/engine_state.h"

#include <QList>
#include <QString>
#include <optional>

namespace channel_picker {

inline constexpr const char* kSwitchRefusedText = "End the current broadcast before switching channels.";

// The panel channels in order, then the manual destination.
QList<Channel> candidates(const QList<Channel>& channels, const std::optional<Channel>& manual);

// A broadcast counts as on while live, connecting or reconnecting; recording alone does not.
bool broadcastOn(BroadcastState state);

// Tapping a tile during a broadcast may only select the channel being broadcast again.
bool mayTap(bool broadcastOn, const std::optional<Channel>& liveChannel, const Channel& tile);

// One pill of a tile.
struct PillFace {
    enum class Tone { plain, live, ok, warn, danger };
    QString text;  // looked up already where the text is fixed
    QString icon;  // Material icon name, may be empty
    Tone tone = Tone::plain;
    bool dot = false;

    bool operator==(const PillFace&) const = default;
};
// The role, then the host (manual) or the status, encoding, plan, suspension and key pills.
QList<PillFace> pillsFor(const Channel& channel);

// "Add a destination manually" or "Edit manual destination" (looked up).
QString manualButtonText(bool hasManual);

}  // namespace channel_picker
