#include "ui/shell/quit_path.h"

#include "hollin_bindings/hollin.h"
#include "services/engine/engine.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/quit_flushes.h"
#include "services/store/secure_store.h"
#include "services/work/work_pools.h"
#include "ui/shell/quit_signals.h"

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

// The sequence's steps, named for the line a forced end writes (quit_signals.h).
enum QuitStep { broadcastStep, secretsStep, flushStep, lastWriteStep, poolsStep, coreStep };
constexpr const char* kStepNames[] = {
    "the broadcast's end and the recording's last write",
    "the secrets still to be stored",
    "the stores' last changes",
    "the preference file's last write",
    "the background tasks",
    "the native core's shutdown",
    nullptr,
};

void startStep(QuitStep step) { setQuitStepsLeft(&kStepNames[step]); }

// The earlier of `bound` from now and the sequence's own deadline.
QDeadlineTimer stepDeadline(int boundMs, const QDeadlineTimer& sequence) {
    const QDeadlineTimer step(boundMs);
    return step.deadlineNSecs() < sequence.deadlineNSecs() ? step : sequence;
}

}  // namespace

void shutdownNativeCore() { Hollin::shutdown(); }

bool runQuitSequence(const QuitParts& parts) {
    const QDeadlineTimer sequence(kQuitSequenceMs);
    bool finished = true;
    // Whether something may still run inside the core: a broadcast that did not end, a task.
    bool coreMayBeBusy = false;

    // 1. The broadcast and the recording.
    startStep(broadcastStep);
    if (parts.engine) {
        const int boundMs = static_cast<int>(std::min<qint64>(kQuitBoundMs, sequence.remainingTime()));
        QString unfinished;
        if (!parts.engine->finishForQuit(boundMs, &unfinished)) {
            sayUnfinished(unfinished);
            finished = false;
            coreMayBeBusy = true;
        }
    }
    // 2. The secrets still waiting to be stored; what could not be is kept for the next start.
    startStep(secretsStep);
    if (parts.secrets) {
        const QStringList keys = parts.secrets->finishAtQuit(stepDeadline(kQuitSecretsBoundMs, sequence));
        // "Kept" only for what the journal holds now; what it could not take is said apart, with why.
        const SecureStore::QuitKeeping& keeping = parts.secrets->keptAtQuit();
        if (!keeping.kept.isEmpty())
            sayUnfinished(QStringLiteral("secrets not stored before the studio closed, kept for the next start: %1")
                              .arg(keeping.kept.join(QStringLiteral(", "))));
        if (!keeping.notKept.isEmpty())
            sayUnfinished(QStringLiteral("secrets not stored before the studio closed and NOT kept (%1): %2")
                              .arg(keeping.whyNotKept, keeping.notKept.join(QStringLiteral(", "))));
        if (!keys.isEmpty()) finished = false;
    }
    // 3. What the stores hold in memory, then 4. the preference file's last write.
    startStep(flushStep);
    quit_flushes::runAll();
    startStep(lastWriteStep);
    if (!PreferenceStore::instance().sync())
        sayUnfinished(QStringLiteral("the preference file could not be written at the end"));
    // 5. The pools: nothing queued starts now, and what runs ends before the application goes.
    startStep(poolsStep);
    if (!work::finishAtQuit(sequence)) {
        sayUnfinished(QStringLiteral("a background task was still running when the studio closed"));
        finished = false;
        coreMayBeBusy = true;
    }
    // 6. The core, unless something may still be inside it.
    startStep(coreStep);
    if (parts.nativeCore && !coreMayBeBusy && parts.shutdownCore) {
        try {
            parts.shutdownCore();
        } catch (const std::exception& error) {
            dlog(QStringLiteral("quit: the native core could not be shut down: %1").arg(QString::fromUtf8(error.what())));
        }
    } else if (parts.nativeCore && coreMayBeBusy) {
        dlog(QStringLiteral("quit: the native core is left running: work may still be inside it"));
    }
    setQuitStepsLeft(nullptr);
    if (!finished) gQuitLeftWorkRunning = true;
    return finished;
}

void connectQuitPath(QCoreApplication& app, const QuitParts& parts) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [parts] { runQuitSequence(parts); });
}

bool quitLeftWorkRunning() { return gQuitLeftWorkRunning.load(); }
