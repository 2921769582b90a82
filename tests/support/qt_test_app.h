// Helpers for tests of Qt code: one QCoreApplication for the test process, and a wait for a
// QFuture that keeps the event loop running (keyring replies and continuations arrive through it).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QTemporaryDir>

inline QCoreApplication& qtTestApp() {
    static int argc = 1;
    static char name[] = "fennix-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = []() -> QCoreApplication* {
        // A test program may make its own application object first (a QGuiApplication to draw).
        if (QCoreApplication* existing = QCoreApplication::instance()) return existing;
        QCoreApplication::setOrganizationName("fennix-test");
        QCoreApplication::setApplicationName("fennix-test");
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}

// True when the future finished within the time limit.
template <typename T>
bool waitFor(const QFuture<T>& future, int timeoutMs = 10000) {
    qtTestApp();
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return future.isFinished();
}

// Runs pending events (queued continuations, deferred deletes).
inline void drainEvents() {
    qtTestApp();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}
