// Helpers for tests of Qt code: one QCoreApplication for the test process, and waits (for a
// QFuture, or until a condition holds) that keep the event loop running, since keyring replies,
// file answers and continuations arrive through it.
//
// A wait sleeps in a nested event loop until what it waits for happens; its time limit only ends
// a wait that would otherwise never end (a hang), so a loaded machine never fails it.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

inline QCoreApplication& qtTestApp() {
    static int argc = 1;
    static char name[] = "fennix-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        // A test program may make its own (a QGuiApplication, to paint text) before this.
        if (QCoreApplication* existing = QCoreApplication::instance()) return existing;
        QCoreApplication::setOrganizationName("fennix-test");
        QCoreApplication::setApplicationName("fennix-test");
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}

// The time after which a wait in a test gives up: far longer than anything a test waits for
// takes on a two-core machine under heavy load, so reaching it means a hang.
inline constexpr int kHangMs = 120000;

// True when the future finished (within `timeoutMs`). Sleeps in the event loop meanwhile.
template <typename T>
bool waitFor(const QFuture<T>& future, int timeoutMs = kHangMs) {
    qtTestApp();
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);  // one finished before this still ends the loop
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
    return future.isFinished();
}

// True when `done` holds (within `timeoutMs`). Sleeps in the event loop meanwhile, looking at
// `done` every few milliseconds, for conditions that no signal tells.
inline bool sleepUntil(const std::function<bool()>& done, int timeoutMs = kHangMs) {
    qtTestApp();
    if (done()) return true;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    look.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs what the application runs when it quits (every slot connected to aboutToQuit), as the end
// of its event loop would, while the test's own event loop goes on.
inline void runQuitSteps() {
    QMetaObject::invokeMethod(&qtTestApp(), "aboutToQuit", Qt::DirectConnection);
}

// Runs pending events (queued continuations, deferred deletes).
inline void drainEvents() {
    qtTestApp();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}
