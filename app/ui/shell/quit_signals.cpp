#include "ui/shell/quit_signals.h"

#include "services/store/diagnostics.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gQuitPipe[2] = {-1, -1};
// When the first quit signal came (CLOCK_MONOTONIC, in nanoseconds); 0 before any.
std::atomic<long long> gFirstSignalNs{0};

long long monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Async-signal-safe: atomics, clock_gettime(), write() and _exit() only.
void onQuitSignal(int number) {
    const int saved = errno;
    const long long now = std::max(monotonicNs(), 1LL);
    long long first = 0;
    if (!gFirstSignalNs.compare_exchange_strong(first, now)) {
        // The quit is under way. Only Ctrl+C pressed again, well after the first signal, is an
        // operator asking not to wait; whatever else comes (a session's SIGHUP after its
        // SIGTERM, a second hang-up) joins the quit already asked for.
        if (number == SIGINT && now - first >= static_cast<long long>(kQuitForceAfterMs) * 1000000LL)
            _exit(128 + number);
        errno = saved;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(gQuitPipe[1], &byte, 1);
    errno = saved;
}

QString quitSignalName(int number) {
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(number);
    }
}

}  // namespace

bool catchQuitSignals() {
    if (gQuitPipe[0] >= 0) return true;
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "fennix: quit signals keep their default action: %s\n", std::strerror(errno));
        gQuitPipe[0] = gQuitPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
    return true;
}

void watchQuitSignals(QCoreApplication& app) {
    if (gQuitPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(gQuitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        unsigned char byte = 0;
        bool asked = false;
        while (::read(gQuitPipe[0], &byte, 1) == 1) {
            dlog(QStringLiteral("quit: %1 received; the studio closes").arg(quitSignalName(byte)));
            asked = true;
        }
        if (!asked) return;
        notifier->setEnabled(false);
        // Straight to the end of the event loop, as the last window closing does; no window is
        // asked whether it may close.
        QCoreApplication::exit(0);
    });
}
