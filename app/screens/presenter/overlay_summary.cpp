/*
 * Derives an overlay's switch state, icon and one-line summary from its type and stored settings.
 * Each function only reads the source, supplying a fallback for settings that are absent, so a new
 * overlay can be described before it is edited.
 */
#include "screens/presenter/overlay_summary.h"

#include "screens/presenter/lower_third_rules.h"
#include "ui/text/strings.h"

#include <QStringList>

namespace overlay_summary {

namespace {
// The program's own words of a summary; the rest is the operator's, shown as stored.
QString noText() { return t("No text yet"); }
}  // namespace

// The fallback depends on the type and applies only when the setting is absent; a stored value
// decides otherwise.
bool visible(const SourceDef& source) { return source.get<bool>(QStringLiteral("visible"), source.type == SourceType::logo); }

QString icon(const SourceDef& source) {
    switch (source.type) {
    case SourceType::lowerThird: return QStringLiteral("subtitles");
    case SourceType::ticker: return QStringLiteral("short_text");
    case SourceType::clock: return QStringLiteral("schedule");
    case SourceType::logo: return QStringLiteral("branding_watermark");
    default: return QStringLiteral("layers");
    }
}

QString summary(const SourceDef& source) {
    switch (source.type) {
    case SourceType::lowerThird: {
        QStringList parts;
        for (const char* key : {"title", "subtitle"}) {
            const QString part = source.get<QString>(QString::fromLatin1(key), QString());
            // Empty parts are left out so that no stray dash appears: "Anna" and "Host" give "Anna
            // — Host", while "Host" alone stays "Host".
            if (!part.isEmpty()) parts.append(part);
        }
        return parts.isEmpty() ? noText() : parts.join(QStringLiteral(" — "));
    }
    case SourceType::ticker: {
        const QString text = source.get<QString>(QStringLiteral("text"), QString());
        return text.isEmpty() ? noText() : text;
    }
    case SourceType::clock:
        // With neither setting stored this gives "24h"; with showDate on, the translated date
        // suffix follows, which carries its own leading space.
        return source.get<QString>(QStringLiteral("format"), QStringLiteral("24h")) +
               (source.get<bool>(QStringLiteral("showDate"), false) ? t(" + date") : QString());
    case SourceType::logo: {
        const QString path = source.get<QString>(QStringLiteral("path"), QString());
        // Only the last path component is shown, so "media/logo.png" reads "logo.png".
        return path.isEmpty() ? t("Channel logo") : lower_third_rules::fileName(path);
    }
    default: return QString();
    }
}

}  // namespace overlay_summary
