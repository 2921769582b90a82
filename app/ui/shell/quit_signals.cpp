#include "ui/shell/quit_signals.h"

#include "services/store/diagnostics.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gQuitPipe[2] = {-1, -1};
std::atomic<int> gQuitSignals{0};

// Async-signal-safe: an atomic count, write() and _exit() only.
void onQuitSignal(int number) {
    const int saved = errno;
    if (gQuitSignals.fetch_add(1) > 0) _exit(128 + number);  // asked again: no more waiting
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
