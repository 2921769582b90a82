// The studio screen's cost on the UI thread, against the real core at 720p30:
//  - one programme monitor tick at 800 px: the grab and the new picture (goal: at most 2 ms);
//  - the UI thread's share of one core while the studio screen is open with both monitors and
//    the meters running (goal: at most 15 %).
#include "hollin_bindings/hollin_library.h"
#include "screens/studio/studio_screen.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "ui/monitor_view/monitor_view.h"
#include "support/memory_secure_backend.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Measures what the studio screen costs the UI thread, on one shared Rig that the first benchmark
// to call rig() builds and the others reuse. Building it sets the storage and library paths, loads
// the stores, starts the engine on them and mirrors the studio once, with await() keeping the
// event loop served meanwhile. Two benchmarks then time single grabOnce() calls on a MonitorView;
// the third shows a whole StudioScreen and compares this thread's CPU time with wall time. All of
// it must run on the thread that created the QApplication.
template <typename T>
bool await(const QFuture<T>& future) {
    QDeadlineTimer deadline(20000);
    while (!future.isFinished() && !deadline.hasExpired()) {
        // Blocks for at most 2 ms while the pool is busy, then lets this thread deliver its
        // events, since a future may need both to finish.
        QThreadPool::globalInstance()->waitForDone(2);
        QCoreApplication::processEvents();
    }
    return future.isFinished();
}

// Counts the calling thread alone, so work on pool or core threads stays out; time spent asleep
// adds nothing. Only differences between two readings on the same thread mean anything.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the event loop, sleeping between events, for `ms` milliseconds.
void runEventLoopFor(int ms) {
    QEventLoop loop;
    // The timer can fire only once exec() handles events, so the quit cannot come before the loop
    // runs, even for 0 ms.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One engine over a fresh profile with a manual channel, started once for the whole program.
struct Rig {
    Rig() : secure(std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>())),
            studio(&secure), session(&secure) {
        // Both paths are set before the first load and before the engine exists, so that neither
        // starts from another location.
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        // The built-in path is used only when the variable is unset; a variable set to nothing
        // gives an empty path.
        const QString library = qEnvironmentVariable("HOLLIN_LIBRARY", QStringLiteral(FENNIX_HOLLIN_LIBRARY));
        HollinLibrary::usePath(library);
        await(settings.load());
        settings.update([](AppSettings& s) { s.tourSeen = true; });
        await(studio.load());
        await(playlists.load());
        await(history.load());
        await(bumpers.load());
        await(media.load());
        await(session.load());
        await(session.saveManual(Channel::makeManual(QStringLiteral("Bench"),
                                                     {QStringLiteral("rtmp://127.0.0.1:1/live"), QStringLiteral("k")})));
        // Built after every store has been waited for, so the engine starts on loaded data and the
        // saved channel.
        engine = std::make_unique<Engine>(settings, studio, playlists, history, bumpers, session, media);
        await(engine->init());
        // This only reports: the benchmarks still run afterwards, so look at stderr before using
        // their figures.
        if (!engine->ready()) std::fprintf(stderr, "core not ready: %s\n", qPrintable(engine->audioError()));
        await(engine->mirror().sync());
        // Plain pointers into this Rig, which therefore has to outlive any screen built from
        // services.
        services.settings = &settings;
        services.studio = &studio;
        services.playlists = &playlists;
        services.history = &history;
        services.session = &session;
        services.engine = engine.get();
        services.bumpers = &bumpers;
        services.media = &media;
    }

    QTemporaryDir dir;
    // Must stay above studio and session: members are built in declaration order, and both take
    // its address.
    SecureStore secure;
    AppSettings settings;
    StudioLibrary studio;
    PlaylistLibrary playlists;
    BroadcastHistory history;
    BumperLibrary bumpers;
    MediaLibrary media;
    Session session;
    // Null until the constructor body has loaded the stores. Declared after them, it would also be
    // destroyed before them.
    std::unique_ptr<Engine> engine;
    AppServices services;
};

// The application comes before the Rig, and the platform is chosen before the application, which
// reads it when constructed. argc and argv are static because Qt keeps referring to them. Neither
// object is deleted, so no teardown order arises at exit.
Rig& rig() {
    static int argc = 1;
    static char name[] = "bench_studio";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    static Rig* r = new Rig;
    return *r;
}

void BM_ProgrammeMonitorTick800(benchmark::State& state) {
    Rig& r = rig();
    MonitorParams params;
    params.kind = 0;
    params.fps = 20;
    params.aspect = 16.0 / 9.0;
    params.maxWidth = 800;
    params.label = QStringLiteral("LIVE");
    MonitorView view(r.engine->native(), params);
    view.resize(800, 450);
    view.show();
    QCoreApplication::processEvents();
    int pictures = 0;
    for (auto _ : state) {
        // A new programme frame is composited between ticks, as at 20 grabs a second.
        state.PauseTiming();
        // At 30 frames a second a frame lasts about 33 ms, so 40 ms spans at least one. Events
        // queued during the sleep are handled before timing resumes and stay out of the figure.
        QThread::msleep(40);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (view.grabOnce()) ++pictures;
    }
    // For example, 87 new pictures in 100 ticks give 87; the other ticks timed a grab without a
    // new picture.
    state.counters["new_picture_pct"] = 100.0 * pictures / double(state.iterations());
    state.counters["width"] = view.image().width();
}
BENCHMARK(BM_ProgrammeMonitorTick800)->Iterations(100)->Unit(benchmark::kMillisecond);

// The same tick when every grab brings a new picture: a source monitor decodes every time.
void BM_SourceMonitorTick800(benchmark::State& state) {
    Rig& r = rig();
    std::optional<int> slot;
    // The buffer holds exactly the 64 × 36 pixels asked for below; change both together. The first
    // source whose trial grab returns at least 1 is taken.
    std::vector<uint32_t> probe(64 * 36);
    for (const SourcePtr& source : r.studio.sources()) {
        const std::optional<int> candidate = r.engine->slotOf(source->id);
        if (candidate && r.engine->native().monitorGrab(2, probe, 64, 36, *candidate) >= 1) {
            slot = candidate;
            break;
        }
    }
    if (!slot) {
        state.SkipWithError("no native source");
        return;
    }
    MonitorParams params;
    params.kind = 2;
    params.slot = *slot;
    params.fps = 20;
    params.maxWidth = 800;
    MonitorView view(r.engine->native(), params);
    view.resize(800, 450);
    view.show();
    QCoreApplication::processEvents();
    int pictures = 0;
    for (auto _ : state) {
        if (view.grabOnce()) ++pictures;
    }
    // Shows whether the premise held: below 100, some grabs brought no new picture and the mean
    // mixes both cases.
    state.counters["new_picture_pct"] = 100.0 * pictures / double(state.iterations());
}
BENCHMARK(BM_SourceMonitorTick800)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_StudioScreenUiShare(benchmark::State& state) {
    Rig& r = rig();
    studio::StudioScreen screen(r.services);
    screen.skipFirstAppearance();
    screen.resize(1280, 800);
    screen.show();
    // Let the layout settle before measuring.
    runEventLoopFor(1000);

    for (auto _ : state) {
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEventLoopFor(5000);
        const double cpu = threadCpuSeconds() - cpu0;
        // Divides by the measured time, as the loop may run past 5000 ms. With 0.6 s of CPU over 5
        // s the share is 12 %.
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["ui_share_pct"] = 100.0 * cpu / seconds;
    }
}
BENCHMARK(BM_StudioScreenUiShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
