// The whole studio left alone: the program's own start-up (the code `main` runs) on an empty
// profile, its first page (the intro) shown, then ten idle seconds without the keyboard focus ring
// and ten with it (one Tab press shows it); then the same on the studio page, reached through the
// newcomer's pages (intro skipped, a manual destination saved, no PIN, the guided tour skipped).
// A shown ring is drawn once and then costs nothing, so each page's two figures are equal within
// noise. Reported, not enforced, for the intro (intro_) and the studio (studio_):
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

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <map>
#include <string>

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

// The first visible widget of that name and type in the window, once it shows; null when none
// did within 20 s.
template <typename T>
T* whenShown(QWidget* window, const QString& name) {
    T* found = nullptr;
    waitUntil(
        [&] {
            for (T* w : window->findChildren<T*>(name))
                if (w->isVisible() && w->isEnabled()) found = w;
            return found != nullptr;
        },
        20000);
    return found;
}

// Presses the named button once it shows; false when it never did.
bool press(QWidget* window, const char* name) {
    auto* button = whenShown<QAbstractButton>(window, QLatin1String(name));
    if (!button) return false;
    button->click();
    return true;
}

// From the intro to the studio as a newcomer without an account goes: the intro skipped, the
// welcome page's "Anonymous user", a server and stream key saved, no PIN, the tour skipped.
// Empty when the studio shows, else the step that did not come.
std::string walkToStudio(QWidget* window) {
    if (!press(window, "intro-skip")) return "the intro's Skip";
    QWidget* manual = whenShown<QWidget>(window, QStringLiteral("welcome-manual"));
    if (!manual) return "the welcome page's Anonymous user";
    QMetaObject::invokeMethod(manual, "tapped");
    auto* url = whenShown<QLineEdit>(window, QStringLiteral("manual-url"));
    auto* key = whenShown<QLineEdit>(window, QStringLiteral("manual-key"));
    if (!url || !key) return "the manual connection's fields";
    url->setText(QStringLiteral("rtmp://127.0.0.1:1935/live"));
    key->setText(QStringLiteral("idle-bench"));
    if (!press(window, "manual-save")) return "Save & open the studio";
    if (!press(window, "lock-skip")) return "the PIN offer's Not now";
    if (!press(window, "tour-skip")) return "the guided tour's Skip";
    if (!whenShown<QWidget>(window, QStringLiteral("studioScreen"))) return "the studio page";
    return {};
}

// Ten idle seconds on the page shown, then one Tab press and ten idle seconds with the ring; the
// figures under `prefix`. Empty, or why the page could not be measured.
std::string measurePage(QWidget* window, const theme::KeyboardFocusMark* mark, const std::string& prefix,
                        std::map<std::string, double>& counters) {
    if (mark->marked()) return prefix + ": the ring showed before the Tab press";
    const auto [cores, wakes] = idleFor(kIdleSeconds);
    // One Tab press, as the operator's keyboard gives it.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    if (!waitUntil([mark] { return mark->marked() != nullptr; }, 5000)) return prefix + ": Tab showed no focus ring";
    runFor(500);
    const int placed = mark->placements();
    const auto [coresRing, wakesRing] = idleFor(kIdleSeconds);
    counters[prefix + "_cores"] = cores;
    counters[prefix + "_cores_ring"] = coresRing;
    counters[prefix + "_wakes_per_s"] = wakes;
    counters[prefix + "_wakes_per_s_ring"] = wakesRing;
    counters[prefix + "_ring_placements"] = mark->placements() - placed;
    counters[prefix + "_ring_shown_after"] = mark->marked() != nullptr ? 1 : 0;
    return {};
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
        std::map<std::string, double> counters;
        std::string problem = measurePage(window, mark, "intro", counters);
        if (problem.empty()) problem = walkToStudio(window);
        if (problem.empty()) {
            // The studio settled: its monitors and meters running, the layout done.
            runFor(5000);
            problem = measurePage(window, mark, "studio", counters);
        }
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        state.SetIterationTime(4.0 * kIdleSeconds);
        for (const auto& [name, value] : counters) state.counters[name] = value;
    }
}
BENCHMARK(StudioIdle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
