/*
 * Reads and writes the first name strap and the first ticker in the studio library. The readers
 * fall back to empty texts when there is no such source, while the writers add one with starting
 * values and then edit it, so new and existing sources take the same last step. Further sources of
 * the same type are left alone.
 */
#include "screens/studio/overlays_quick.h"

#include "services/store/studio_library.h"

#include <QJsonObject>

namespace studio {

SourcePtr firstSourceOfType(const StudioLibrary& studio, SourceType type) {
    for (const SourcePtr& s : studio.sources()) {
        if (s->type == type) return s;
    }
    return nullptr;
}

LowerThirdTexts quickLowerThirdTexts(const StudioLibrary& studio) {
    const SourcePtr s = firstSourceOfType(studio, SourceType::lowerThird);
    if (!s) return {};
    return {s->get<QString>(QStringLiteral("title"), QString()), s->get<QString>(QStringLiteral("subtitle"), QString())};
}

SourcePtr applyQuickLowerThird(StudioLibrary& studio, const QString& title, const QString& subtitle, bool show) {
    SourcePtr s = firstSourceOfType(studio, SourceType::lowerThird);
    if (!s) {
        // The colour is passed as a double because 0xFFFFBF00 is larger than a signed 32-bit int
        // can hold, while a double keeps it exactly.
        s = studio.addSource(SourceType::lowerThird, QJsonObject{{QStringLiteral("argb"), double(kQuickStrapArgb)},
                                                                 {QStringLiteral("style"), QStringLiteral("modern")}});
    }
    // When no source could be added there is nothing to edit, and the caller gets null.
    if (!s) return nullptr;
    // Replaces just these three keys; the colour and the style already in the config stay as they
    // are.
    studio.editSource(s, [&](SourceDef& d) {
        d.config.insert(QStringLiteral("title"), title);
        d.config.insert(QStringLiteral("subtitle"), subtitle);
        d.config.insert(QStringLiteral("visible"), show);
    });
    return s;
}

QString quickTickerText(const StudioLibrary& studio) {
    const SourcePtr s = firstSourceOfType(studio, SourceType::ticker);
    return s ? s->get<QString>(QStringLiteral("text"), QString()) : QString();
}

SourcePtr applyQuickTicker(StudioLibrary& studio, const QString& text) {
    SourcePtr s = firstSourceOfType(studio, SourceType::ticker);
    if (!s) {
        s = studio.addSource(SourceType::ticker, QJsonObject{{QStringLiteral("argb"), double(kQuickTickerArgb)},
                                                             {QStringLiteral("speed"), kQuickTickerSpeed}});
    }
    if (!s) return nullptr;
    studio.editSource(s, [&](SourceDef& d) {
        d.config.insert(QStringLiteral("text"), text);
        // A text of three spaces is stored as it is but hides the ticker, since trimming leaves
        // nothing.
        d.config.insert(QStringLiteral("visible"), !text.trimmed().isEmpty());
    });
    return s;
}

}  // namespace studio
