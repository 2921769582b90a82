// Helpers shared by the presenter content tests.
#pragma once

#include "services/graphics/presenter/content_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <functional>

// Runs the event loop until the future has finished (continuations on the UI thread included).
template <typename Future>
bool waitFor(const Future& future, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return future.isFinished();
}

// Ids "id1", "id2", … in the order they are asked for.
inline std::function<QString()> countingIds() {
    auto next = std::make_shared<int>(0);
    return [next] { return QStringLiteral("id%1").arg(++*next); };
}
