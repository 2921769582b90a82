// The fennix program: the studio's start-up, then the event loop.
#include "services/files/file_size_signal.h"
#include "ui/shell/app_start.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Before anything can write a file: a file-size limit makes writes fail, not the process end.
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    startApplication(app);
    return app.exec();
}
