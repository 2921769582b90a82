/*
 * Ties the preset chips to the server address in both directions and turns the typed fields into a
 * channel or an error text.
 */
#include "screens/account/manual_connection_model.h"

#include "screens/account/destination_presets.h"

namespace manual_connection {

QString initialPreset(const std::optional<Channel>& channel) {
    QString chosen = QStringLiteral("custom");
    if (!channel) return chosen;
    for (const DestinationPreset& p : destinationPresets())
        if (!p.ingest.isEmpty() && channel->target.serverUrl.startsWith(p.ingest)) chosen = p.key;
    return chosen;
}

QString addressAfterChip(const QString& presetKey, const QString& current) {
    const DestinationPreset& preset = presetFor(presetKey);
    return preset.ingest.isEmpty() ? current : preset.ingest;
}

std::variant<Channel, QString> buildChannel(const QString& name, const QString& server, const QString& key,
                                            const QString& presetKey) {
    const StreamTarget target{server.trimmed(), key.trimmed()};
    // Completeness is tested first, so blank fields get the missing-values text, not the
    // unsupported-server one.
    if (!target.isComplete()) return QString::fromUtf8(kMissingText);
    if (!target.isSupported()) return QString::fromUtf8(kUnsupportedText);
    const QString typed = name.trimmed();
    return Channel::makeManual(typed.isEmpty() ? presetFor(presetKey).label : typed, target);
}

}  // namespace manual_connection
