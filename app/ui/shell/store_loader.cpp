/*
 * Starts every load, then answers once with the list of failure lines, when the last load ends or
 * the time limit passes, whichever is first. One shared LoadState counts the loads and collects
 * failures; a failed load doesn't stop the others.
 */
#include "ui/shell/store_loader.h"

#include "services/engine/clock.h"
#include "services/store/diagnostics.h"

#include <QFutureWatcher>
#include <QPromise>
#include <exception>
#include <memory>

namespace {

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Kept alive by the watchers' closures after loadAllStores() returns.
struct LoadState {
    QPromise<QStringList> promise;
    QStringList failures;
    int pending = 0;
    bool answered = false;
    QStringList running;  // names of the loads not finished yet
    std::unique_ptr<Timer> limit;

    void fail(const QString& name, const QString& why) {
        const QString line = QStringLiteral("%1 could not load: %2").arg(name, why);
        dlog(QStringLiteral("start-up: ") + line);
        failures.append(line);
    }
    // Both the last load and the time limit can arrive here, but the promise may be finished only
    // once.
    void answer() {
        if (answered) return;
        answered = true;
        if (limit) limit->stop();
        promise.addResult(failures);
        promise.finish();
    }
    void doneOne() {
        if (--pending > 0) return;
        answer();
    }
    void finished(const QString& name) { running.removeOne(name); }
};

}  // namespace

QFuture<QStringList> loadAllStores(const QList<StoreLoad>& loads, Clock& clock, int limitMs) {
    auto state = std::make_shared<LoadState>();
    state->promise.start();
    QFuture<QStringList> answer = state->promise.future();
    // With nine loads this starts at 10: even if all have already finished, the count stops at 1
    // until the last doneOne() below. An empty list answers there too, with no failures.
    state->pending = loads.size() + 1;  // +1 until every load has been started
    QList<QFuture<void>> started;
    QList<bool> startedOk;
    for (const StoreLoad& load : loads) {
        try {
            started.append(load.start());
            startedOk.append(true);
        } catch (...) {
            state->fail(load.name, describe(std::current_exception()));
            // A placeholder keeps the indexes of `started` and `startedOk` in step with `loads`.
            started.append(QFuture<void>());
            startedOk.append(false);
        }
    }
    for (int i = 0; i < loads.size(); ++i) {
        const QString name = loads[i].name;
        QFuture<void> future = started[i];
        // Runs only once the future has finished, so the wait inside doesn't block. A load ending
        // after the limit changes nothing in the answer.
        auto settle = [state, name, future]() mutable {
            state->finished(name);
            if (state->answered) return;
            try {
                future.waitForFinished();  // rethrows the load's failure
            } catch (...) {
                state->fail(name, describe(std::current_exception()));
            }
            state->doneOne();
        };
        if (!startedOk[i]) {
            state->doneOne();
            continue;
        }
        if (future.isFinished()) {
            settle();
            continue;
        }
        state->running.append(name);
        auto* watcher = new QFutureWatcher<void>();
        QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, settle]() mutable {
            settle();
            watcher->deleteLater();
        });
        watcher->setFuture(future);
    }
    state->limit = clock.makeTimer();
    // The state owns this timer, so a shared pointer here would form a cycle. Whole seconds are
    // reported: a limit of 1500 ms reads "1 s".
    QObject::connect(state->limit.get(), &Timer::timeout, state->limit.get(), [weak = std::weak_ptr<LoadState>(state), limitMs] {
        auto s = weak.lock();
        if (!s || s->answered) return;
        for (const QString& name : s->running) s->fail(name, QStringLiteral("still loading after %1 s").arg(limitMs / 1000));
        s->answer();
    });
    state->limit->startOnce(limitMs);
    // Dropped after the timer starts, so that an immediate answer also stops it.
    state->doneOne();
    return answer;
}
