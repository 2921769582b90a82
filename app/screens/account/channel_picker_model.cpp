/*
 * Turns channel and broadcast state into the choices and captions of the picker, as functions that
 * keep no state and touch no widgets. The screen takes its list of candidates from here, builds
 * each tile from that channel's pills, and asks before a tap changes the selection.
 */
#include "screens/account/channel_picker_model.h"

#include "services/engine/broadcast_state.h"
#include "ui/text/strings.h"

namespace channel_picker {

QList<Channel> candidates(const QList<Channel>& channels, const std::optional<Channel>& manual) {
    QList<Channel> all = channels;
    if (manual) all.append(*manual);
    return all;
}

bool broadcastOn(BroadcastState state) { return isOnAirState(state); }

bool mayTap(bool on, const std::optional<Channel>& liveChannel, const Channel& tile) {
    if (!on) return true;
    // Compared by id alone: while 12 is live, a tap on 12 passes and one on 11 does not. If the
    // live channel is not known, every tile is refused.
    return liveChannel && liveChannel->id == tile.id;
}

QList<PillFace> pillsFor(const Channel& channel) {
    QList<PillFace> pills;
    pills.append({t(channel.roleLabel()), QString(), PillFace::Tone::plain, false});
    if (channel.manual) {
        pills.append({channel.target.host(), QStringLiteral("dns"), PillFace::Tone::plain, false});
        // The pills below describe panel channels, so a manual destination stops at role and host.
        return pills;
    }
    // The first match wins: a channel with both flags set shows "LIVE NOW" alone.
    if (channel.liveNow) pills.append({t("LIVE NOW"), QString(), PillFace::Tone::live, true});
    else if (channel.onAir) pills.append({t("On air"), QString(), PillFace::Tone::ok, true});
    else pills.append({t("Off air"), QString(), PillFace::Tone::plain, false});
    pills.append({channel.encoding.label(), QStringLiteral("high_quality"), PillFace::Tone::plain, false});
    if (channel.liveOnly) pills.append({t("Live-only plan"), QStringLiteral("sensors"), PillFace::Tone::plain, false});
    if (channel.status.value_or(QString()) == QLatin1String("suspended"))
        pills.append({t("Suspended"), QString(), PillFace::Tone::danger, false});
    if (!channel.target.isComplete()) pills.append({t("No stream key"), QString(), PillFace::Tone::warn, false});
    return pills;
}

QString manualButtonText(bool hasManual) {
    return hasManual ? t("Edit manual destination") : t("Add a destination manually");
}

}  // namespace channel_picker
