#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Clock;

// Starts every store's load without waiting between them and completes when the last one has
// completed. A load that fails (its future carries an exception, or starting it throws) is
// logged and named in the answer; that store keeps its defaults and start-up goes on. A load
// still running after `limitMs` is logged and named too, and the answer completes without it,
// so start-up never waits for ever on one store.
struct StoreLoad {
    QString name;
    std::function<QFuture<void>()> start;
};

inline constexpr int kStoreLoadLimitMs = 20000;

QFuture<QStringList> loadAllStores(const QList<StoreLoad>& loads, Clock& clock, int limitMs = kStoreLoadLimitMs);
