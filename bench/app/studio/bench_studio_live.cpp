// The whole studio live, as an operator runs it: the program's own stores and services (the
// same start-up code `main` runs, on a temporary profile), the engine with the real core, live
// at 720p30 and 2500 kbps to one local nginx destination with a recording, and a window with
// the programme and preview monitors polling, for 60 s, while a load generator keeps all but two
// cores busy (other processes). Reported, not enforced:
//   cores      the process's CPU over the 60 s, in cores          goal ≤ 0.6
//   rss_mb     resident memory at the end (peak_rss_mb: highest)  goal ≤ 300
//   stall_ms   the UI thread's longest stall (lateness of a 10 ms tick)  goal ≤ 50; each stall over
//              50 ms is counted (stalls_over_50ms) and printed with its time
//   dropped    frames the encoder dropped while live, and the core's dropped-frame count  goal 0
// Then, under the same load, the anchor: the same work as an FFmpeg command line (a screen grab
// of the run's X server and a sine tone, libx264 veryfast zero-latency CBR 2500 kbps, AAC, sent
// to the same ingest and written to an MP4 at once) for 30 s, while the screen shows the
// programme (the moving clip, full screen, in a monitor of its own; its drawing is this
// process's CPU, not the anchor's):
//   anchor_cores     its CPU (user + system of the ffmpeg process), in cores
//   anchor_fps       the pictures a second it managed
//   anchor_cores_30  its CPU scaled to 30 pictures a second
//   anchor_still_share  of the pictures it coded, the share that repeat the one before (near 0
//                    when the screen moves as the programme does)
//   vs_anchor        cores ÷ anchor_cores_30                   goal ≤ 1.3
// and once more with nothing on the screen (still_anchor_*, vs_still_anchor): libx264 codes a
// still black picture for far less than a moving one, so that figure flatters the anchor.
//   load_avg         the machine's one-minute load average at the end
// Each stall over 50 ms is also sampled (the UI thread's stack every 10 ms while it is blocked)
// and printed with the program's own functions it was in; FENNIX_STALL_STACKS=1 prints the stacks.
// Run through scripts/run-benchmarks.sh (a private keyring, PulseAudio, nginx-rtmp and Xvfb):
//   scripts/run-benchmarks.sh build bench_studio_live
#include "hollin_bindings/hollin_library.h"
#include "models/scene.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/engine/native_core.h"
#include "services/remote_camera/remote_camera_server.h"
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "bench/support/cpu_load.h"
#include "stall_watchdog.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/shell/startup.h"
#include "ui/theme/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kLiveSeconds = 60;
constexpr int kAnchorSeconds = 30;

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_studio_live";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        runFor(10);
    }
    return true;
}

template <typename T>
bool settle(const QFuture<T>& future, int ms = 20000) {
    return waitUntil([&] { return future.isFinished(); }, ms);
}

// A 10 s 720p30 clip of a moving test picture with a tone, made with the ffmpeg command; empty
// on failure.
QString makeClip(const QString& folder) {
    const QString path = folder + QStringLiteral("/moving.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10", "-f",
                  "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                  "yuv420p", "-c:a", "aac", "-shortest", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// Waits for a started process with this thread's event loop running; false when it has not
// finished within `ms`.
bool finishes(QProcess& process, int ms) {
    if (process.state() == QProcess::NotRunning) return true;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return process.state() == QProcess::NotRunning;
}

struct Anchor {
    bool ran = false;
    double cores = 0;
    double fps = 0;
    double stillShare = -1;  // of its pictures, the share that repeat the one before; -1 unknown
    QString error;
};

// Of the pictures in a video file, the share that show (almost) the same as the one before: the
// mean luma difference to it under 0.05. -1 when ffmpeg could not tell.
double stillShare(const QString& video, const QString& folder) {
    const QString stats = folder + QStringLiteral("/anchor-differences.txt");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-nostdin", "-i", video, "-an", "-vf",
                  QStringLiteral("tblend=all_mode=difference,signalstats,"
                                 "metadata=print:key=lavfi.signalstats.YAVG:file=%1")
                      .arg(stats),
                  "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return -1;
    QFile file(stats);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    int pictures = 0;
    int still = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("lavfi.signalstats.YAVG=")) continue;
        ++pictures;
        if (line.mid(line.indexOf('=') + 1).toDouble() < 0.05) ++still;
    }
    return pictures > 0 ? double(still) / pictures : -1;
}

// The FFmpeg command line doing the studio's work: the X server's screen and a sine tone,
// libx264 veryfast zero-latency CBR 2500 kbps (the peak rate held to the mean over a second, as
// the studio's encoder does) and AAC, to the ingest and an MP4 through one tee.
// Its CPU is its own (the ffmpeg process's user and system time once it has ended).
Anchor runAnchor(const QString& folder, const QString& url, int seconds) {
    Anchor anchor;
    const QString mp4 = folder + QStringLiteral("/anchor.mp4");
    const QString progress = folder + QStringLiteral("/anchor-progress.txt");
    const QString tee = QStringLiteral("[f=flv:onfail=ignore]%1|[f=mp4:movflags=frag_keyframe+empty_moov]%2").arg(url, mp4);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{
        "-loglevel", "error", "-nostdin", "-y", "-progress", progress,
        "-f", "x11grab", "-framerate", "30", "-video_size", "1280x720", "-i", qEnvironmentVariable("DISPLAY"),
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
        "-t", QString::number(seconds),
        "-map", "0:v", "-map", "1:a",
        "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
        "-b:v", "2500k", "-maxrate", "2500k", "-bufsize", "2500k", "-g", "60", "-bf", "0",
        "-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-ac", "2",
        "-flags", "+global_header", "-f", "tee", tee};
    const double before = childCpuSeconds();
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForStarted(10000)) {
        anchor.error = QStringLiteral("ffmpeg did not start");
        return anchor;
    }
    // The event loop runs while ffmpeg grabs: the monitor on the screen goes on painting the
    // moving programme. Blocking here would freeze the screen, and libx264 would code a still
    // picture for a fraction of what the studio's moving one costs.
    if (!finishes(ffmpeg, (seconds + 30) * 1000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished(5000);
        anchor.error = QStringLiteral("ffmpeg did not finish");
        return anchor;
    }
    anchor.cores = (childCpuSeconds() - before) / seconds;
    QFile file(progress);
    if (file.open(QIODevice::ReadOnly)) {
        double frames = 0;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("frame=")) frames = line.mid(6).trimmed().toDouble();
        anchor.fps = frames / seconds;
    }
    anchor.ran = ffmpeg.exitCode() == 0 && anchor.fps > 0;
    if (anchor.ran) anchor.stillShare = stillShare(mp4, folder);
    if (!anchor.ran) anchor.error = QStringLiteral("ffmpeg exited with %1").arg(ffmpeg.exitCode());
    return anchor;
}

// The UI thread's longest stall: how late a 10 ms precise tick comes, at worst.
class StallProbe : public QObject {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) {
                const qint64 lateNs = now - last_ - kPeriodMs * 1000000;
                worstNs_ = std::max(worstNs_, lateNs);
                if (lateNs > kLongMs * 1000000) {
                    ++longStalls_;
                    // When they happen tells what caused them (the clip loops every 10 s).
                    std::fprintf(stderr, "stall of %.0f ms at %.1f s\n", double(lateNs) / 1e6, double(now) / 1e9);
                }
            }
            last_ = now;
        });
    }
    void start() {
        worstNs_ = 0;
        longStalls_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start(kPeriodMs);
    }
    // Only the live phase counts: the anchor's run afterwards is measured on its own.
    void stop() { timer_.stop(); }
    double worstMs() const { return double(worstNs_) / 1e6; }
    // Stalls longer than 50 ms.
    int longStalls() const { return longStalls_; }

private:
    static constexpr int kPeriodMs = 10;
    static constexpr int kLongMs = 50;
    int longStalls_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 worstNs_ = 0;
};

void StudioLive(benchmark::State& state) {
    app();
    theme::apply(app(), DeckColors::dark());
    for (const char* name : {"FENNIX_RTMP_PORT", "PULSE_SERVER", "DISPLAY"}) {
        if (qEnvironmentVariable(name).isEmpty()) {
            state.SkipWithError((QStringLiteral("%1 is not set: run through scripts/run-benchmarks.sh").arg(name))
                                    .toStdString()
                                    .c_str());
            return;
        }
    }
    HollinLibrary::usePath(qEnvironmentVariable("HOLLIN_LIBRARY", QStringLiteral(FENNIX_HOLLIN_LIBRARY)));
    QTemporaryDir profile;
    PreferenceStore::usePath(profile.filePath(QStringLiteral("prefs.ini")));

    // Start-up as main does it: the stores loaded together, the engine, the services.
    const AppObjects stores = makeStores();
    if (!settle(loadAllStores(storeLoads(stores), Clock::system()))) {
        state.SkipWithError("the stores did not load");
        return;
    }
    auto* engine = new Engine(*stores.settings, *stores.studio, *stores.playlists, *stores.history, *stores.bumpers,
                              *stores.session, *stores.media);
    AppServices services = makeServices(stores, engine);
    services.remoteCamera->start();

    // The default output: 720p30 at 2500 kbps, software encoding, recording while live.
    AppSettings& settings = *stores.settings;
    settings.customEnc = true;
    settings.cw = 1280;
    settings.chh = 720;
    settings.fps = 30;
    settings.vkbps = 2500;
    settings.hwenc = false;
    settings.recLive = true;
    if (!settle(engine->init(), 30000) || !engine->ready()) {
        state.SkipWithError("the engine did not start");
        return;
    }

    // A colour card with the clock on preview; on programme, the media deck plays a moving test
    // clip (a picture that changes every frame, as a camera's does) in a loop.
    StudioLibrary& studio = *stores.studio;
    const SourcePtr card = studio.addSource(SourceType::color, {{"argb", qint64(0xFF336699)}}, QStringLiteral("Card"));
    SourcePtr clock;
    for (const SourcePtr& s : studio.sources())
        if (s->type == SourceType::clock) clock = s;
    QList<LayerDef> layers{LayerDef{card->id}};
    if (clock) {
        studio.editSource(clock, [](SourceDef& s) { s.config.insert("visible", true); });
        layers.append(LayerDef{clock->id});
    }
    const ScenePtr cardScene = studio.addScene(QStringLiteral("Card"), layers);
    const QString clip = makeClip(profile.path());
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the test clip");
        return;
    }
    if (!settle(engine->importFiles({clip}))) {
        state.SkipWithError("the test clip was not imported");
        return;
    }
    const QFuture<std::optional<QString>> playing = engine->play();
    if (!settle(playing) || playing.result()) {
        state.SkipWithError(playing.isFinished() && playing.result() ? playing.result()->toStdString().c_str()
                                                                      : "the test clip did not play");
        return;
    }
    // Playing puts the deck's scene on preview: take it, then preview the card.
    engine->takePreview();
    runFor(1500);
    engine->preview(cardScene);

    // One destination: the run's nginx, application "bench" (it keeps no file of its own).
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/bench").arg(qEnvironmentVariable("FENNIX_RTMP_PORT"));
    const QString key = QStringLiteral("studio%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
    if (!settle(stores.session->saveManual(Channel::makeManual(QStringLiteral("Bench"), StreamTarget{url, key}))) ||
        !stores.session->selected()) {
        state.SkipWithError("the manual destination was not stored");
        return;
    }

    // The window with both monitors, as the studio shows them: the preview at 10 pictures a second,
    // the programme at 20 with its guides.
    QWidget window;
    window.setProperty("role", QStringLiteral("page"));
    auto* row = new QHBoxLayout(&window);
    const MonitorParams preview{1, -1, 10, 16.0 / 9.0, 480, QStringLiteral("PREVIEW"), false, std::nullopt};
    const MonitorParams programme{0, -1, 20, 16.0 / 9.0, 800, QStringLiteral("LIVE"), true, std::nullopt};
    row->addWidget(new MonitorView(engine->native(), preview, &window), 3);
    row->addWidget(new MonitorView(engine->native(), programme, &window), 5);
    window.resize(1280, 480);
    window.show();

    StallProbe probe;
    StallWatchdog watchdog;
    CpuLoad load;  // all but two cores busy from here on
    state.counters["load_processes"] = load.busyProcesses();
    for (auto _ : state) {
        const QFuture<std::optional<QString>> answer = engine->goLive(*stores.session->selected());
        if (!waitUntil([&] { return engine->state() == BroadcastState::live && engine->recording(); }, 20000)) {
            state.SkipWithError(answer.isFinished() && answer.result()
                                    ? answer.result()->toStdString().c_str()
                                    : "not live with a recording within 20 s");
            break;
        }
        runFor(2000);  // past the encoder's start-up
        const qint64 droppedBefore = engine->droppedFrames();
        const int coreDroppedBefore = engine->native().framesDropped();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        probe.start();
        watchdog.start();
        runFor(kLiveSeconds * 1000);
        watchdog.stop();
        probe.stop();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cores"] = (cpuSeconds() - cpuBefore) / seconds;
        state.counters["rss_mb"] = statusMb("VmRSS");
        state.counters["peak_rss_mb"] = statusMb("VmHWM");
        state.counters["stall_ms"] = probe.worstMs();
        state.counters["stalls_over_50ms"] = probe.longStalls();
        state.counters["dropped"] = double(engine->droppedFrames() - droppedBefore);
        state.counters["core_dropped"] = double(engine->native().framesDropped() - coreDroppedBefore);
        state.counters["kbps_sent"] = engine->uplinkKbps();
        state.counters["recording_mb"] = double(engine->recordBytes()) / (1024.0 * 1024.0);
        for (const QString& line : watchdog.report()) std::fprintf(stderr, "%s\n", qPrintable(line));

        settle(engine->endBroadcast());
        waitUntil([&] { return !engine->encoderRunning() && !engine->recording(); }, 15000);

        window.hide();
        // The anchor grabs the screen twice: once while it shows the programme (the moving clip
        // the studio encoded, so that libx264 codes the same kind of picture), once empty.
        QWidget screen;
        screen.setProperty("role", QStringLiteral("page"));
        auto* screenRow = new QHBoxLayout(&screen);
        screenRow->setContentsMargins(0, 0, 0, 0);
        // It looks twice a frame: a monitor at the grab's own 30 a second, its clock not locked to
        // ffmpeg's, would show some programme pictures twice and others never.
        const MonitorParams full{0, -1, 60, 16.0 / 9.0, 1280, QString(), false, std::nullopt};
        screenRow->addWidget(new MonitorView(engine->native(), full, &screen));
        screen.setGeometry(0, 0, 1280, 720);
        screen.show();
        runFor(1000);
        for (const bool moving : {true, false}) {
            if (!moving) {
                screen.hide();
                runFor(500);
            }
            const QString anchorUrl = QStringLiteral("rtmp://127.0.0.1:%1/bench/anchor%2")
                                          .arg(qEnvironmentVariable("FENNIX_RTMP_PORT"))
                                          .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
            const Anchor anchor = runAnchor(profile.path(), anchorUrl, kAnchorSeconds);
            const std::string prefix = moving ? "anchor" : "still_anchor";
            if (!anchor.ran) {
                std::fprintf(stderr, "%s: %s\n", prefix.c_str(), qPrintable(anchor.error));
                continue;
            }
            const double scaled = anchor.cores * 30.0 / anchor.fps;
            state.counters[prefix + "_cores"] = anchor.cores;
            state.counters[prefix + "_fps"] = anchor.fps;
            state.counters[prefix + "_still_share"] = anchor.stillShare;
            state.counters[prefix + "_cores_30"] = scaled;
            state.counters[moving ? "vs_anchor" : "vs_still_anchor"] = double(state.counters["cores"]) / scaled;
        }
        state.counters["load_avg"] = loadAverage();
    }
    window.hide();
}
BENCHMARK(StudioLive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
