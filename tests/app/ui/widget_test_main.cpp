// The main of the interface tests: one QApplication (offscreen), the interface fonts registered
// as at start-up, then every test.
#include "ui/theme/app_fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    theme::registerAppFonts(QApplication::applicationDirPath());
    return RUN_ALL_TESTS();
}
