/*
 * Builds the list of font files the graphics draw with and registers each one with Qt's
 * application font database. Registration walks that same list and gathers a message for each file
 * that fails instead of stopping at the first. It then checks that the two family names the text
 * code asks for by name really turned up.
 */
#include "services/graphics/overlay_renderer/graphics_fonts.h"

#include "services/graphics/overlay_renderer/graphics_text.h"

#include <QFileInfo>
#include <QFontDatabase>

namespace overlay {

namespace {
// The weights the graphics use (500, 600, 700; 800 is drawn with the bold face).
const char* const kSpaceGroteskFiles[] = {"SpaceGrotesk_400Regular.ttf", "SpaceGrotesk_500Medium.ttf",
                                          "SpaceGrotesk_600SemiBold.ttf", "SpaceGrotesk_700Bold.ttf"};
}  // namespace

QStringList graphicsFontFiles(const QString& spaceGroteskDir, const QString& iconFontFile) {
  QStringList files;
  for (const char* name : kSpaceGroteskFiles) files.append(spaceGroteskDir + QLatin1Char('/') + QLatin1String(name));
  files.append(iconFontFile);
  return files;
}

QString registerGraphicsFonts(const QString& spaceGroteskDir, const QString& iconFontFile) {
  QStringList problems;
  bool haveGrotesk = false;
  bool haveIcons = false;
  for (const QString& file : graphicsFontFiles(spaceGroteskDir, iconFontFile)) {
    if (!QFileInfo(file).isFile()) {
      problems.append(QStringLiteral("font file missing: %1").arg(file));
      continue;
    }
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      problems.append(QStringLiteral("font file not usable: %1").arg(file));
      continue;
    }
    // The family name comes from inside the file, not from its file name, so a valid font of
    // another family sets neither flag.
    haveGrotesk = haveGrotesk || families.contains(QLatin1String(kGraphicsFamily));
    haveIcons = haveIcons || families.contains(QLatin1String(kIconFamily));
  }
  // These checks run only while nothing else has failed, so a missing file is not reported a
  // second time as a missing face.
  if (problems.isEmpty() && !haveGrotesk) problems.append(QStringLiteral("no \"%1\" face among the font files").arg(QLatin1String(kGraphicsFamily)));
  if (problems.isEmpty() && !haveIcons) problems.append(QStringLiteral("no \"%1\" face among the font files").arg(QLatin1String(kIconFamily)));
  return problems.join(QLatin1Char('\n'));
}

}  // namespace overlay
