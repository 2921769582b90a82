#include "ui/shell/store_loader.h"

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

struct LoadState {
    QPromise<QStringList> promise;
    QStringList failures;
    int pending = 0;

    void fail(const QString& name, const QString& why) {
        const QString line = QStringLiteral("%1 could not load: %2").arg(name, why);
        dlog(QStringLiteral("start-up: ") + line);
        failures.append(line);
    }
    void doneOne() {
        if (--pending > 0) return;
        promise.addResult(failures);
        promise.finish();
    }
};

}  // namespace

QFuture<QStringList> loadAllStores(const QList<StoreLoad>& loads) {
    auto state = std::make_shared<LoadState>();
    state->promise.start();
    QFuture<QStringList> answer = state->promise.future();
    state->pending = loads.size() + 1;  // +1 until every load has been started
    QList<QFuture<void>> started;
    QList<bool> running;
    for (const StoreLoad& load : loads) {
        try {
            started.append(load.start());
            running.append(true);
        } catch (...) {
            state->fail(load.name, describe(std::current_exception()));
            started.append(QFuture<void>());
            running.append(false);
        }
    }
    for (int i = 0; i < loads.size(); ++i) {
        const QString name = loads[i].name;
        QFuture<void> future = started[i];
        auto settle = [state, name, future]() mutable {
            try {
                future.waitForFinished();  // rethrows the load's failure
            } catch (...) {
                state->fail(name, describe(std::current_exception()));
            }
            state->doneOne();
        };
        if (!running[i]) {
            state->doneOne();
            continue;
        }
        if (future.isFinished()) {
            settle();
            continue;
        }
        auto* watcher = new QFutureWatcher<void>();
        QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, settle]() mutable {
            settle();
            watcher->deleteLater();
        });
        watcher->setFuture(future);
    }
    state->doneOne();
    return answer;
}
