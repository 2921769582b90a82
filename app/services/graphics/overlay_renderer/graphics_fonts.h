#pragma once
// The fonts the drawn graphics need, registered with QFontDatabase once at start-up:
// "Space Grotesk" (shipped in the program's assets, fetched by scripts/fetch-fonts.sh) and the
// Material Icons font of the lower-third marks (Debian's fonts-material-design-icons-iconfont).
// A missing or unreadable file is an error the start-up shows; the graphics never fall back to
// another family silently.

#include <QString>
#include <QStringList>

namespace overlay {

inline constexpr const char* kDebianIconFont =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The files the graphics need: every SpaceGrotesk_*.ttf weight in `spaceGroteskDir` and the
// icon font.
QStringList graphicsFontFiles(const QString& spaceGroteskDir, const QString& iconFontFile = QString::fromLatin1(kDebianIconFont));

// Registers the files; returns an empty text on success, otherwise a message naming each file
// that is missing or that QFontDatabase refused. Needs a QGuiApplication.
QString registerGraphicsFonts(const QString& spaceGroteskDir,
                              const QString& iconFontFile = QString::fromLatin1(kDebianIconFont));

}  // namespace overlay
