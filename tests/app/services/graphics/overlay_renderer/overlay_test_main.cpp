// The renderer paints text, so its tests run inside a QGuiApplication (offscreen platform).
// When the program's "Space Grotesk" files have been fetched (scripts/fetch-fonts.sh) they are
// registered as the program does; otherwise text falls back to the system's default family,
// which the tests do not depend on. Started with kPdfImportChildMode, the program is the PDF
// page-folder tests' child process instead.
#include "app/services/graphics/presenter/pdf_import_child.h"
#include "services/graphics/overlay_renderer/graphics_fonts.h"

#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], kPdfImportChildMode) == 0) return pdfImportChild();
  ::testing::InitGoogleTest(&argc, argv);
  const QString fonts = qEnvironmentVariable("FENNIX_SOURCE_DIR", QStringLiteral(".")) +
                        QStringLiteral("/.cache/fonts/space-grotesk");
  if (QDir(fonts).exists()) {
    const QString error = overlay::registerGraphicsFonts(fonts);
    if (!error.isEmpty()) std::fprintf(stderr, "fonts: %s\n", qPrintable(error));
  } else {
    std::fprintf(stderr, "fonts: %s not fetched; text uses the default family\n", qPrintable(fonts));
  }
  return RUN_ALL_TESTS();
}
