// The fennix program: the studio's start-up, then the event loop.
#include "ui/shell/app_start.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    startApplication(app);
    return app.exec();
}
