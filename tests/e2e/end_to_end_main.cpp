// The whole studio as main() starts it, driven by an operator's clicks and keys.
#include "services/files/file_size_signal.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
