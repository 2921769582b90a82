#pragma once

#include <QString>
#include <QStringList>

// Registers the interface fonts before the first widget: Space Grotesk (fetched at set-up into
// .cache/fonts/space-grotesk) and Material Icons (Debian), and sets the application font with
// DejaVu Sans as the fallback family.
namespace theme {

// Where Space Grotesk is looked for, first match wins: "fonts" beside the program, the source
// tree's .cache/fonts/space-grotesk seen from build/bin, and
// $FENNIX_SOURCE_DIR/.cache/fonts/space-grotesk; only $FENNIX_FONTS_DIR when that is set.
QStringList spaceGroteskCandidates(const QString& programDir);

// Registers what it finds and sets the application font. Returns the problems (empty when
// both families were registered); a missing face leaves the fallback in use.
QString registerAppFonts(const QString& programDir);

}  // namespace theme
