/*
 * Builds the destination list of a start command from the channel and its extras. Each accepted
 * target is trimmed once and appended to three lists together, so one index means the same
 * destination in all of them.
 */
#include "services/engine/broadcast_targets.h"

#include "services/streaming/broadcast_command.h"

StreamTarget trimmedTarget(const StreamTarget& target) {
    return StreamTarget{target.serverUrl.trimmed(), target.streamKey.trimmed()};
}

bool isUsableTarget(const StreamTarget& target) {
    const StreamTarget trimmed = trimmedTarget(target);
    return trimmed.isComplete() && trimmed.isSupported();
}

BroadcastTargets broadcastTargets(const Channel& channel, const QList<DestinationPtr>& extras) {
    BroadcastTargets out;
    const auto add = [&out](const QString& id, const QString& name, const StreamTarget& target) {
        const StreamTarget trimmed = trimmedTarget(target);
        out.commandTargets.append(BroadcastCommand::target(id, name, trimmed.serverUrl, trimmed.streamKey));
        out.names.append(name);
        out.keys.append(trimmed.streamKey);
    };
    // The channel goes in first and without a usability test, so the result is never empty;
    // checking its target is left to the caller.
    add(QStringLiteral("main"), channel.name, channel.target);
    for (const DestinationPtr& destination : extras) {
        // Null, disabled, incomplete and unsupported extras are skipped silently.
        if (destination && destination->enabled && isUsableTarget(destination->target))
            add(destination->id, destination->name, destination->target);
    }
    return out;
}
