// The engine draws text (holding screens, slides), so its tests run inside a QGuiApplication on
// the offscreen platform.
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("fennix-test"));
    QCoreApplication::setApplicationName(QStringLiteral("fennix-engine-test"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
