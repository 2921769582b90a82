// The engine draws text (holding screens), so tests that run a whole Engine live inside a
// QGuiApplication on the offscreen platform.
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("fennix-test"));
    QCoreApplication::setApplicationName(QStringLiteral("fennix-golive-test"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
