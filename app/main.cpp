// The fennix program: the studio's start-up, then the event loop, then its one way out.
#include "services/files/file_size_signal.h"
#include "ui/shell/app_start.h"
#include "ui/shell/quit_path.h"
#include "ui/shell/quit_signals.h"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // Before anything can write a file: a file-size limit makes writes fail, not the process end.
    ignoreFileSizeSignal();
    // Before any thread starts: SIGTERM, SIGINT and SIGHUP quit through the event loop.
    catchQuitSignals();
    QApplication app(argc, argv);
    startApplication(app);
    watchQuitSignals(app);
    const int code = app.exec();
    // The quit sequence (quit_path.h) ran in exec(): the broadcast ended, the stores were
    // written, the pools drained and the core shut down. Work still stuck on a disk, a connection
    // or a drawing after it must not meet the process's own teardown: what could be saved is
    // saved, and the process ends here.
    if (quitLeftWorkRunning()) {
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
