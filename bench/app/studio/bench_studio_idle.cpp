// The whole studio left alone: the program's own start-up (the code `main` runs) on an empty
// profile, its first page shown, then ten idle seconds without the keyboard focus ring and ten
// with it (one Tab press shows it). A shown ring is drawn once and then costs nothing, so the two
// are equal within noise. Reported, not enforced:
//   cores, cores_ring                 the process's CPU over the ten seconds, in cores
//   wakes_per_s, wakes_per_s_ring     the process's context switches a second (all its threads)
//   ring_placements                   how often the ring was set in place in the idle ten seconds
// Run through scripts/run-benchmarks.sh (a private home and keyring, PulseAudio and Xvfb):
//   scripts/run-benchmarks.sh build bench_studio_idle
#include "bench/support/event_loop.h"
#include "hollin_bindings/hollin_library.h"
#include "ui/shell/app_start.h"
#include "ui/shell/main_window.h"
#include "ui/theme/keyboard_focus.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <sys/resource.h>

namespace {

constexpr int kIdleSeconds = 10;

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_studio_idle";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

struct Usage {
    double cpuSeconds;
    double switches;
};

Usage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
            double(u.ru_nvcsw + u.ru_nivcsw)};
}

using bench::runFor;
using bench::waitUntil;

// The process's CPU (in cores) and context switches a second over `seconds` of the event loop.
std::pair<double, double> idleFor(int seconds) {
    const Usage before = usage();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const Usage after = usage();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    return {(after.cpuSeconds - before.cpuSeconds) / elapsed, (after.switches - before.switches) / elapsed};
}

void StudioIdle(benchmark::State& state) {
    QApplication& application = app();
    HollinLibrary::usePath(qEnvironmentVariable("HOLLIN_LIBRARY", QStringLiteral(FENNIX_HOLLIN_LIBRARY)));
    MainWindow* window = startApplication(application);
    window->resize(1280, 800);
    window->activateWindow();
    if (!waitUntil([window] { return window->isActiveWindow(); }, 20000)) {
        state.SkipWithError("the studio's window was never active");
        return;
    }
    // Past the start-up: the core started after the first frame, the first page settled.
    runFor(5000);
    const theme::KeyboardFocusMark* mark = theme::installKeyboardFocusMark(application);
    for (auto _ : state) {
        const auto [cores, wakes] = idleFor(kIdleSeconds);
        // One Tab press, as the operator's keyboard gives it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        if (!waitUntil([mark] { return mark->marked() != nullptr; }, 5000)) {
            state.SkipWithError("Tab showed no focus ring");
            return;
        }
        runFor(500);
        const int placed = mark->placements();
        const auto [coresRing, wakesRing] = idleFor(kIdleSeconds);
        state.SetIterationTime(2.0 * kIdleSeconds);
        state.counters["cores"] = cores;
        state.counters["cores_ring"] = coresRing;
        state.counters["wakes_per_s"] = wakes;
        state.counters["wakes_per_s_ring"] = wakesRing;
        state.counters["ring_placements"] = mark->placements() - placed;
        state.counters["ring_shown_after"] = mark->marked() != nullptr ? 1 : 0;
    }
}
BENCHMARK(StudioIdle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
