#pragma once

// Running a benchmark's Qt event loop: for a while (sleeping between events, as the program
// does), or until something has happened.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace bench {

// Runs the event loop, sleeping between events, for `ms` milliseconds.
inline void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` (looked at every 10 ms) or `ms` milliseconds have passed;
// whether `done`.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        runFor(10);
    }
    return true;
}

}  // namespace bench
