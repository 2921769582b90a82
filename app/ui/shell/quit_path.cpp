#include "ui/shell/quit_path.h"

#include "services/engine/engine.h"
#include "services/store/preference_store.h"

#include <QCoreApplication>
#include <atomic>

namespace {

std::atomic<bool> gQuitLeftWorkRunning{false};

}  // namespace

void connectQuitPath(QCoreApplication& app, Engine* engine) {
    if (engine) {
        QObject::connect(&app, &QCoreApplication::aboutToQuit, engine, [engine] {
            if (!engine->finishForQuit(kQuitBoundMs)) gQuitLeftWorkRunning = true;
        });
    }
    // Then the preference file is written, before the event loop is gone.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { PreferenceStore::instance().sync(); });
}

bool quitLeftWorkRunning() { return gQuitLeftWorkRunning.load(); }
