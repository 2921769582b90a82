/*
 * Picks a folder for Space Grotesk, hands it to the graphics font registration, then sets the
 * application font. A missing folder does not stop the sequence; it only changes the returned
 * message.
 */
#include "ui/theme/app_fonts.h"

#include "services/graphics/overlay_renderer/graphics_fonts.h"
#include "ui/theme/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>

namespace theme {

QStringList spaceGroteskCandidates(const QString& programDir) {
    // A folder named in the environment is the only one looked in: pointing it at an empty folder
    // runs the interface as on a machine where the font could not be fetched.
    if (const QString env = qEnvironmentVariable("FENNIX_FONTS_DIR"); !env.isEmpty()) return {env};
    QStringList dirs;
    dirs.append(programDir + QStringLiteral("/fonts"));
    // A program in /src/build/bin looks in /src/.cache/fonts/space-grotesk.
    dirs.append(QDir::cleanPath(programDir + QStringLiteral("/../../.cache/fonts/space-grotesk")));
    if (const QString src = qEnvironmentVariable("FENNIX_SOURCE_DIR"); !src.isEmpty()) {
        dirs.append(src + QStringLiteral("/.cache/fonts/space-grotesk"));
    }
    return dirs;
}

QString registerAppFonts(const QString& programDir) {
    QString fontDir;
    for (const QString& dir : spaceGroteskCandidates(programDir)) {
        // The regular face alone decides whether a folder counts.
        if (QFileInfo(dir + QStringLiteral("/SpaceGrotesk_400Regular.ttf")).isFile()) {
            fontDir = dir;
            break;
        }
    }
    QString problems;
    if (fontDir.isEmpty()) {
        problems = QStringLiteral("Space Grotesk not found (run scripts/fetch-fonts.sh); using %1")
                       .arg(QLatin1String(kFallbackFamily));
        // Registration still runs without a match. Both ways of building the candidate list give
        // at least one entry, so constFirst() has something to return.
        fontDir = spaceGroteskCandidates(programDir).constFirst();
    }
    const QString registered = overlay::registerGraphicsFonts(fontDir);
    // The not-found message takes precedence; registration's own is returned only when a folder
    // was found.
    if (problems.isEmpty()) problems = registered;

    QFont font(QString::fromLatin1(kFamily));
    font.setFamilies({QString::fromLatin1(kFamily), QString::fromLatin1(kFallbackFamily)});
    // Set in pixels, so the size does not depend on the screen's DPI as a point size would.
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(font);
    return problems;
}

}  // namespace theme
