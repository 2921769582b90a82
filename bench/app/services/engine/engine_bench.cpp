// The engine's work on the UI thread against the real core, over the seeded studio:
//  - one mirroring when nothing changed (goal: at most 2 ms);
//  - one mirroring after a canvas change, which draws every drawn source again (goal: 80 ms);
//    its CPU time is the UI thread's share, the drawing itself runs on the thread pool;
//  - one 200 ms poll tick (goal: 1 ms).
#include "hollin_bindings/hollin_library.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// Waits without spinning, so that the CPU time of a benchmark is the UI thread's own work.
template <typename T>
bool await(const QFuture<T>& future) {
    QDeadlineTimer deadline(20000);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QThreadPool::globalInstance()->waitForDone(2);
        QCoreApplication::processEvents();
    }
    return future.isFinished();
}

// One engine over a fresh profile, started once for the whole program.
struct Studio {
    Studio() {
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        const QString library = qEnvironmentVariable("HOLLIN_LIBRARY", QStringLiteral(FENNIX_HOLLIN_LIBRARY));
        HollinLibrary::usePath(library);
        await(settings.load());
        await(studio.load());
        await(playlists.load());
        await(history.load());
        await(bumpers.load());
        await(media.load());
        engine = std::make_unique<Engine>(settings, studio, playlists, history, bumpers, session, media);
        await(engine->init());
        if (!engine->ready()) std::fprintf(stderr, "core not ready: %s\n", qPrintable(engine->audioError()));
        await(engine->mirror().sync());
    }

    QTemporaryDir dir;
    AppSettings settings;
    StudioLibrary studio;
    PlaylistLibrary playlists;
    BroadcastHistory history;
    BumperLibrary bumpers;
    MediaLibrary media;
    Session session;
    std::unique_ptr<Engine> engine;
};

Studio& studio() {
    static int argc = 1;
    static char name[] = "bench_engine";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static Studio* s = new Studio;
    return *s;
}

void BM_SyncStudioUnchanged(benchmark::State& state) {
    Engine& engine = *studio().engine;
    for (auto _ : state) {
        QFuture<void> done = engine.mirror().sync();
        if (!done.isFinished()) state.SkipWithError("a mirroring without changes waited");
    }
}
BENCHMARK(BM_SyncStudioUnchanged)->Unit(benchmark::kMicrosecond);

void BM_SyncStudioAfterCanvasChange(benchmark::State& state) {
    Engine& engine = *studio().engine;
    EngineContext& ctx = engine.context();
    bool large = false;
    for (auto _ : state) {
        large = !large;
        const int w = large ? 1920 : 1280;
        const int h = large ? 1080 : 720;
        state.PauseTiming();
        ctx.native.videoConfigure(w, h, 30);
        ctx.core.canvasW = w;
        ctx.core.canvasH = h;
        state.ResumeTiming();
        engine.mirror().clearConfigCache();
        if (!await(engine.mirror().sync())) state.SkipWithError("the mirroring did not finish");
    }
}
BENCHMARK(BM_SyncStudioAfterCanvasChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The largest part of the pass above, for comparison: one holding screen drawn at 1080p and
// made straight, as the thread pool does it.
void BM_HoldingScreenDrawn1080(benchmark::State& state) {
    studio();
    const QVariantMap config = studio().engine->context().studio.sources().at(3)->config.toVariantMap();
    for (auto _ : state) {
        RgbaImage picture{1920, 1080, OverlayRenderer::holding(config, 1920, 1080, QString())};
        benchmark::DoNotOptimize(StudioMirror::straightened(std::move(picture)).rgba.data());
    }
}
BENCHMARK(BM_HoldingScreenDrawn1080)->Unit(benchmark::kMillisecond);

void BM_PollTick(benchmark::State& state) {
    Engine& engine = *studio().engine;
    for (auto _ : state) engine.lifecycle().poll();
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMicrosecond);

}  // namespace
