// The whole studio as main() starts it, driven by an operator's clicks and keys.
#include "services/files/file_size_signal.h"
#include "ui/shell/quit_signals.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    // As main() does, before any thread starts: SIGTERM, SIGINT and SIGHUP quit through the
    // event loop (a pass that ends its session by them watches for them).
    catchQuitSignals();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
