/*
 * Decides which sources are listed and how each one's status reads, from the values passed in
 * alone.
 */
#include "screens/sources_scenes/sources_list.h"

#include "ui/text/strings.h"

QList<SourcePtr> listedSources(const QList<SourcePtr>& sources) {
    QList<SourcePtr> kept;
    // Null entries are skipped and the order is kept.
    for (const SourcePtr& s : sources)
        if (s && !isOverlayType(s->type)) kept.append(s);
    return kept;
}

bool hasRunSwitch(SourceType type) {
    return type == SourceType::camera || type == SourceType::screen || type == SourceType::remoteCamera;
}

StatusLine sourceStatusLine(const SourceDef& source, bool running, const QHash<QString, QString>& errors) {
    const auto error = errors.constFind(source.id);
    // An entry with an empty text counts as no error, so the status falls through to the running
    // state.
    if (error != errors.constEnd() && !error->isEmpty()) return {t(*error), true};
    if (hasRunSwitch(source.type))
        return {running ? t("Running") : t("Stopped"), false};
    return {t(sourceTypeLabel(source.type)), false};
}
