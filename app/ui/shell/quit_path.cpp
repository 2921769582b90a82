#include "ui/shell/quit_path.h"

#include "hollin_bindings/hollin.h"
#include "services/engine/engine.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/quit_flushes.h"
#include "services/store/secure_store.h"
#include "services/work/work_pools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

namespace {

std::atomic<bool> gQuitLeftWorkRunning{false};

// The log lives in memory and goes with the process: the line goes out on standard error too.
void sayUnfinished(const QString& what) {
    dlog(QStringLiteral("quit: ") + what);
    std::fprintf(stderr, "fennix: %s\n", what.toUtf8().constData());
}

// The earlier of `bound` from now and the sequence's own deadline.
QDeadlineTimer stepDeadline(int boundMs, const QDeadlineTimer& sequence) {
    const QDeadlineTimer step(boundMs);
    return step.deadlineNSecs() < sequence.deadlineNSecs() ? step : sequence;
}

}  // namespace

bool runQuitSequence(const QuitParts& parts) {
    const QDeadlineTimer sequence(kQuitSequenceMs);
    bool finished = true;

    // 1. The broadcast and the recording.
    if (parts.engine) {
        const int boundMs = static_cast<int>(std::min<qint64>(kQuitBoundMs, sequence.remainingTime()));
        QString unfinished;
        if (!parts.engine->finishForQuit(boundMs, &unfinished)) {
            sayUnfinished(unfinished);
            finished = false;
        }
    }
    // 2. The secrets still waiting to be stored.
    if (parts.secrets) parts.secrets->finishAtQuit(stepDeadline(kQuitSecretsBoundMs, sequence));
    // 3. What the stores hold in memory, then 4. the preference file's last write.
    quit_flushes::runAll();
    if (!PreferenceStore::instance().sync())
        dlog(QStringLiteral("quit: the preference file could not be written at the end"));
    // 5. The pools: nothing queued starts now, and what runs ends before the application goes.
    if (!work::finishAtQuit(sequence)) {
        sayUnfinished(QStringLiteral("a background task was still running when the studio closed"));
        finished = false;
    }
    // 6. The core, unless something may still be inside it.
    if (parts.nativeCore && finished) {
        try {
            Hollin::shutdown();
        } catch (const std::exception& error) {
            dlog(QStringLiteral("quit: the native core could not be shut down: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    if (!finished) gQuitLeftWorkRunning = true;
    return finished;
}

void connectQuitPath(QCoreApplication& app, const QuitParts& parts) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [parts] { runQuitSequence(parts); });
}

bool quitLeftWorkRunning() { return gQuitLeftWorkRunning.load(); }
