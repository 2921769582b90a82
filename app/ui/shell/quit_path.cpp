#include "ui/shell/quit_path.h"

#include "services/engine/engine.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> gQuitLeftWorkRunning{false};

}  // namespace

void connectQuitPath(QCoreApplication& app, Engine* engine) {
    if (engine) {
        QObject::connect(&app, &QCoreApplication::aboutToQuit, engine, [engine] {
            QString unfinished;
            if (engine->finishForQuit(kQuitBoundMs, &unfinished)) return;
            gQuitLeftWorkRunning = true;
            // The log lives in memory and goes with the process: the line goes out here too.
            std::fprintf(stderr, "fennix: %s\n", unfinished.toUtf8().constData());
        });
    }
    // Then the secure store carries out the changes still on their way, so that what it cannot
    // store is kept by its owners in the preference file's last write.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { SecureStore::instance().finishAtQuit(QDeadlineTimer(6000)); });
    // Then the preference file is written, before the event loop is gone.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { PreferenceStore::instance().sync(); });
}

bool quitLeftWorkRunning() { return gQuitLeftWorkRunning.load(); }
