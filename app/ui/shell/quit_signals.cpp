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
// Whether a quit signal came (the quit is under way), and when the first SIGINT came
// (CLOCK_MONOTONIC, in nanoseconds; 0 before any).
std::atomic<bool> gQuitAsked{false};
std::atomic<long long> gFirstInterruptNs{0};
// The quit's steps not finished yet (a list with static storage, ending with nullptr), for the
// forced end's line; nullptr outside the quit sequence.
std::atomic<const char* const*> gQuitStepsLeft{nullptr};

long long monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Writes all of `text` on standard error with write(), from a signal handler.
void sayOnStandardError(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Ends the process at once, saying on standard error what the quit had not finished.
[[noreturn]] void forceEnd(int number) {
    const char* const* left = gQuitStepsLeft.load();
    sayOnStandardError("fennix: Ctrl+C pressed again: the studio ended before its quit finished");
    if (left != nullptr && *left != nullptr) {
        sayOnStandardError("; left unfinished: ");
        for (const char* const* step = left; *step != nullptr; ++step) {
            if (step != left) sayOnStandardError(", ");
            sayOnStandardError(*step);
        }
    }
    sayOnStandardError("\n");
    _exit(128 + number);
}

// Async-signal-safe: atomics, clock_gettime(), strlen(), write() and _exit() only.
void onQuitSignal(int number) {
    const int saved = errno;
    if (number == SIGINT) {
        // Only Ctrl+C pressed again, well after an earlier Ctrl+C, is an operator asking not to
        // wait. A Ctrl+C after a logout's SIGTERM or a closed terminal's SIGHUP is the first the
        // operator pressed: it joins the quit under way.
        const long long now = std::max(monotonicNs(), 1LL);
        long long first = 0;
        if (!gFirstInterruptNs.compare_exchange_strong(first, now) &&
            now - first >= static_cast<long long>(kQuitForceAfterMs) * 1000000LL)
            forceEnd(number);
    }
    if (gQuitAsked.exchange(true)) {
        // The quit is under way: whatever else comes (a session's SIGHUP after its SIGTERM, a
        // second hang-up, Ctrl+C soon after) joins it.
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

void setQuitStepsLeft(const char* const* steps) { gQuitStepsLeft.store(steps); }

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
