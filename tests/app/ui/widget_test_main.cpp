// The main of the interface tests: one QApplication (offscreen, with the options the environment
// gives it, such as a screen of another size), the interface fonts registered as at start-up,
// then every test.
#include "ui/theme/app_fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen:")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    theme::registerAppFonts(QApplication::applicationDirPath());
    return RUN_ALL_TESTS();
}
