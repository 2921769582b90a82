/*
 * Turns stored destinations into the text, icon and pill of their cards, and dialog input into
 * values ready to store, without touching widgets or the library. A dialog starts from
 * initialValues(), passes through chooseChip() for each chip pressed and ends in save(), which
 * returns either an error or a trimmed target with an optional name.
 */
#include "screens/account/destinations_model.h"

#include "screens/account/destination_presets.h"
#include "ui/kit/formats.h"
#include "ui/text/strings.h"

namespace destinations {

QString platformIcon(const QString& platform) {
    if (platform == QLatin1String("youtube")) return QStringLiteral("smart_display");
    if (platform == QLatin1String("facebook")) return QStringLiteral("facebook");
    if (platform == QLatin1String("twitch")) return QStringLiteral("sports_esports");
    return QStringLiteral("dns");
}

QString targetLine(const StreamTarget& target) {
    const QString host = target.host();
    if (host.isEmpty()) return QStringLiteral("Not configured");
    const bool secure = target.serverUrl.trimmed().startsWith(QLatin1String("rtmps://"), Qt::CaseInsensitive);
    return secure ? host + QStringLiteral(" · RTMPS") : host;
}

std::optional<StatusPill> statusPill(bool onAir, const QList<DestinationStatus>& statuses, const QString& id) {
    if (!onAir) return std::nullopt;
    for (const DestinationStatus& s : statuses) {
        if (s.id != id) continue;
        if (s.isLive()) return StatusPill{t("ON AIR") + QStringLiteral(" · ") + ui::fmtKbps(s.kbps), StatusPill::Tone::live};
        return StatusPill{t(s.state.toUpper()), StatusPill::Tone::warn};
    }
    return std::nullopt;
}

DialogValues initialValues(const Destination* existing) {
    if (existing) return {existing->name, existing->target.serverUrl, existing->target.streamKey, existing->platform};
    return {QString(), presetFor(QStringLiteral("youtube")).ingest, QString(), QStringLiteral("youtube")};
}

void chooseChip(DialogValues& values, const QString& presetKey) {
    const DestinationPreset& preset = presetFor(presetKey);
    values.platform = preset.key;
    // The custom preset has no address, so the server already in the field stays.
    if (!preset.ingest.isEmpty()) values.server = preset.ingest;
    // Replaces a preset label but keeps a typed name: on the Twitch chip "YouTube" becomes
    // "Twitch", while "Sunday stream" stays.
    if (values.name.isEmpty() || isPresetLabel(values.name)) values.name = preset.label;
}

SaveResult save(const DialogValues& values, bool isNew) {
    SaveResult result;
    result.target = StreamTarget{values.server.trimmed(), values.key.trimmed()};
    if (!result.target.isSupported()) {
        result.error = t(kUnsupportedText);
        return result;
    }
    // A name of spaces counts as blank: a new destination then takes its platform's label, an
    // existing one gets no name here and so keeps its own.
    const QString name = values.name.trimmed();
    if (!name.isEmpty()) result.name = name;
    else if (isNew) result.name = presetFor(values.platform).label;
    return result;
}

}  // namespace destinations
