#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Starts every store's load without waiting between them and completes when the last one has
// completed. A load that fails (its future carries an exception, or starting it throws) is
// logged and named in the answer; that store keeps its defaults and start-up goes on.
struct StoreLoad {
    QString name;
    std::function<QFuture<void>()> start;
};

QFuture<QStringList> loadAllStores(const QList<StoreLoad>& loads);
