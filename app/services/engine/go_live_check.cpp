/*
 * Turns a set of facts into the first refusal that applies, as text to show, or into nullopt when
 * nothing stands in the way.
 */
#include "services/engine/go_live_check.h"

#include "services/engine/broadcast_targets.h"

std::optional<QString> goLiveRefusal(const Channel& channel, const GoLiveFacts& facts) {
    if (!facts.ready)
        return facts.audioError.isEmpty() ? QString::fromUtf8(go_live_text::kNotReady) : facts.audioError;
    if (facts.onAir) return QString::fromUtf8(go_live_text::kOnAir);
    if (facts.goingLive) return QString::fromUtf8(go_live_text::kGoingLive);
    const StreamTarget target = trimmedTarget(channel.target);
    if (!target.isComplete()) return QString::fromUtf8(go_live_text::kNoKey);
    if (!target.isSupported()) return QString::fromUtf8(go_live_text::kProto);
    // An unset answer passes, so the check can also run before the network is asked.
    if (facts.online && !*facts.online) return QString::fromUtf8(go_live_text::kOffline);
    return std::nullopt;
}
