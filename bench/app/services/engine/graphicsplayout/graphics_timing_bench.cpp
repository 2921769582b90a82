// Timing of the engine's graphics control at 1080p:
//  - a lower-third animation step from the 16 ms tick to the picture's push (goal: at worst
//    33 ms, never more than one tick late);
//  - the UI thread's longest stall while a 20-item ticker strip is redrawn (goal: at most 4 ms,
//    since the drawing runs on the thread pool), measured by bench/support/ui_stall_probe.h.
// The pushes go to a port that only notes them, so the figures are the control's own. Each runs
// while a load generator keeps all but two cores busy.
#include "bench/support/cpu_load.h"
#include "bench/support/ui_stall_probe.h"
#include "services/engine/graphics_control.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/studio_library.h"
#include "tests/support/manual_clock.h"
#include "tests/support/memory_secure_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "graphics_timing_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

class NotingOutput final : public GraphicsOutput {
public:
    bool push(int, const QByteArray&, int, int) override {
        ++pushes;
        return true;
    }
    void setScroll(int, double) override {}
    int createOverlaySource(const QString&) override { return next++; }
    void destroySource(int) override {}
    void removeLayer(int, int) override {}
    QSize sourceSize(int) override { return {1920, 238}; }
    int pushes = 0;
    int next = 10;
};

// A studio with one drawn source on native source 1, and the graphics control over it.
struct Studio {
    Studio() {
        ensureApplication();
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
        secure = std::make_unique<SecureStore>(
            std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
        library = std::make_unique<StudioLibrary>(secure.get());
        QFuture<void> loaded = library->load();
        while (!loaded.isFinished()) QCoreApplication::processEvents();
        GraphicsHooks hooks;
        hooks.slotOf = [](const QString&) { return std::optional<int>(1); };
        hooks.canvas = [] { return QSize(1920, 1080); };
        hooks.channelLogoPath = [] { return QString(); };
        hooks.syncOverlayScene = [] {};
        hooks.hasOverlayLayer = [](const QString&) { return true; };
        control = std::make_unique<GraphicsControl>(*library, clock, output, hooks);
    }
    QTemporaryDir dir;
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<StudioLibrary> library;
    ManualClock clock;
    NotingOutput output;
    std::unique_ptr<GraphicsControl> control;
};

void BM_LowerThirdStepToPush(benchmark::State& state) {
    Studio studio;
    const SourcePtr lt = studio.library->addSource(
        SourceType::lowerThird,
        {{"title", "Pastor John Mensah"}, {"subtitle", "Senior pastor, Grace Chapel"}, {"visible", false}}, "Name");
    // The studio configures a lower third as it enters the studio, hidden: its first drawing
    // happens then, not at its first show.
    const auto configured = [&] {
        const int before = studio.output.pushes;
        studio.control->configure(lt, 1);
        while (studio.output.pushes == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    configured();
    double worstMs = 0.0;
    CpuLoad load;
    for (auto _ : state) {
        double totalMs = 0.0;
        lt->config.insert("visible", !lt->get<bool>("visible", false));
        // The animation starts and its first frame goes in. The event loop runs meanwhile, as in
        // the studio (waiting for the pools to be idle would end their threads).
        configured();
        for (int step = 0; step < 26; ++step) {
            const int before = studio.output.pushes;
            QElapsedTimer timer;
            timer.start();
            studio.clock.advance(16);  // the tick: the frame is drawn off the UI thread
            while (studio.output.pushes == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const double ms = timer.nsecsElapsed() / 1e6;
            worstMs = std::max(worstMs, ms);
            totalMs += ms;
        }
        state.SetIterationTime(totalMs / 1000.0 / 26);  // the mean step
    }
    state.counters["worst_step_ms"] = worstMs;
    state.counters["goal_ms"] = 33;
}
BENCHMARK(BM_LowerThirdStepToPush)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TickerRedrawUiStall(benchmark::State& state) {
    Studio studio;
    QJsonArray items;
    for (int i = 0; i < 20; ++i)
        items.append(QJsonObject{{"title", QStringLiteral("Desk %1").arg(i)},
                                 {"text", QStringLiteral("Headline number %1 runs across the bottom of the screen").arg(i)}});
    const SourcePtr ticker =
        studio.library->addSource(SourceType::ticker, {{"visible", true}, {"items", items}}, "Wire");
    double worstStallMs = 0.0;
    double worstCallMs = 0.0;
    CpuLoad load;
    for (auto _ : state) {
        UiStallProbe probe;
        probe.start();
        ticker->config.insert("speed", 100 + double(state.iterations() % 7));
        const int before = studio.output.pushes;
        QElapsedTimer call;
        call.start();
        QFuture<void> done = studio.control->configure(ticker, 1);
        worstCallMs = std::max(worstCallMs, call.nsecsElapsed() / 1e6);
        while (!done.isFinished() || studio.output.pushes == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        probe.stop();  // counts the configure call, run on the UI thread too
        const double stallMs = probe.worstMs();
        worstStallMs = std::max(worstStallMs, stallMs);
        state.SetIterationTime(stallMs / 1000.0);
    }
    state.counters["worst_stall_ms"] = worstStallMs;
    state.counters["worst_configure_call_ms"] = worstCallMs;
    state.counters["goal_ms"] = 4;
}
BENCHMARK(BM_TickerRedrawUiStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same probe for 60 ms with nothing to do: what the machine itself adds to the stall figure
// above (a loaded machine delays timers without any work on the UI thread).
void BM_UiIdleBeat(benchmark::State& state) {
    ensureApplication();
    double worstMs = 0.0;
    CpuLoad load;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        UiStallProbe probe;
        probe.start();
        while (wall.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        probe.stop();
        const double stallMs = probe.worstMs();
        worstMs = std::max(worstMs, stallMs);
        state.SetIterationTime(stallMs / 1000.0);
    }
    state.counters["worst_stall_ms"] = worstMs;
}
BENCHMARK(BM_UiIdleBeat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
