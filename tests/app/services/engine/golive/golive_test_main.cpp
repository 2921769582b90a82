// The end-to-end tests need one QCoreApplication for their sockets, timers and futures.
#include "support/qt_test_app.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qtTestApp();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
