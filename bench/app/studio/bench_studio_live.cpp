// The whole studio live, as an operator runs it: the program's own stores and services (the
// same start-up code `main` runs, on a temporary profile), the engine with the real core, live
// at 720p30 and 2500 kbps to one local nginx destination with a recording, and a window with
// the programme and preview monitors polling, for 60 s, while a load generator keeps all but two
// cores busy (other processes). On programme, the media deck plays a 720p30 clip with a tone in
// a loop. Reported, not enforced:
//   cores      the process's CPU over the 60 s, in cores          goal ≤ 0.6
//   rss_mb     resident memory at the end (peak_rss_mb: highest)  goal ≤ 300
//   stall_ms   the UI thread's longest stall (bench/support/ui_stall_probe.h)  goal ≤ 50; each
//              stall over 50 ms is counted (stalls_over_50ms) and printed with its time
//   dropped    frames the encoder dropped while live, and the core's dropped-frame count  goal 0
// Then, under the same load, the anchor: the same work as an FFmpeg command line for 30 s. It
// decodes the clip the studio plays, in a loop at its own pace, with the decoder threads the
// studio's player takes, and encodes it as the studio's encoder does (libx264 main profile,
// veryfast, zero latency, a key frame every 2 s and none at scene cuts, no B-frames, CBR 2500 kbps
// with a one-second buffer, NV12 pictures, the studio's libx264 thread count) with the clip's
// sound as AAC at 48 kHz stereo and 128 kbps, sent to the same ingest and written to an MP4 at
// once. Its CPU is the ffmpeg process's user and system time:
//   anchor_cores     its CPU, in cores
//   anchor_fps       the pictures a second it managed
//   anchor_cores_30  its CPU scaled to 30 pictures a second
//   anchor_x264_threads, anchor_decode_threads  the threads it was given (the studio's)
//   vs_anchor        cores ÷ anchor_cores_30                   goal ≤ 1.3
// Once more, with FFmpeg's own defaults, the second line: a screen grab of the run's X server
// showing the programme (the moving clip full screen; its drawing is this process's CPU, not
// the anchor's) with a sine tone, libx264 at FFmpeg's default profile, scene cuts and thread
// count (one per core and more). It does less work than the studio (no decoding) with more
// threads, so it is no measure of the studio's own cost; it shows what the plain command costs:
//   ffmpeg_default_anchor_{cores,fps,cores_30,still_share}, vs_ffmpeg_default_anchor
//   (still_share: of the pictures it coded, the share that repeat the one before; near 0 when
//   the screen moves as the programme does)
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
#include "bench/support/event_loop.h"
#include "bench/support/ui_stall_probe.h"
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
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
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

using bench::runFor;
using bench::waitUntil;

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

// The threads the studio gives a piece of work that grows with the picture rate, as its core
// decides them for libx264 (one per 1280 x 720 x 60 pixels a second) and for a clip's decoder
// (one per 1920 x 1080 x 30): at most half the cores, from 1 to 4.
int studioThreads(double pixelsPerSecond, double pixelsPerThread) {
    const int cores = std::max(1, QThread::idealThreadCount());
    const int most = std::clamp(cores / 2, 1, 4);
    return std::clamp(int(std::ceil(pixelsPerSecond / pixelsPerThread)), 1, most);
}

// The output of every anchor: libx264 at CBR 2500 kbps (the peak rate held to the mean over a
// second, as the studio's encoder does) with AAC, to the ingest and an MP4 through one tee.
QStringList anchorOutput(const QString& url, const QString& mp4) {
    const QString tee = QStringLiteral("[f=flv:onfail=ignore]%1|[f=mp4:movflags=frag_keyframe+empty_moov]%2").arg(url, mp4);
    return {"-b:v", "2500k", "-maxrate", "2500k", "-bufsize", "2500k",
            "-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-ac", "2",
            "-flags:a", "+global_header", "-f", "tee", tee};
}

// The studio's own work as an FFmpeg command line: the clip it plays decoded in a loop at its
// own pace with the player's decoder threads, coded as the studio's encoder codes (its options
// in the core's libx264 setup: main profile, veryfast, zero latency, forced IDR, no scene-cut
// key frames, a key picture every 2 s, no B-frames, low delay, NV12 input, its thread count).
QStringList sameWorkAnchor(const QString& clip, int seconds, int decodeThreads, int x264Threads) {
    return QStringList{"-re", "-stream_loop", "-1", "-threads", QString::number(decodeThreads), "-i", clip,
                       "-t", QString::number(seconds), "-filter_threads", "1",
                       "-map", "0:v", "-map", "0:a",
                       "-c:v", "libx264", "-threads", QString::number(x264Threads), "-preset", "veryfast",
                       "-tune", "zerolatency", "-profile:v", "main", "-forced-idr", "1", "-x264-params", "scenecut=0",
                       "-g", "60", "-keyint_min", "60", "-bf", "0", "-flags:v", "+low_delay+global_header",
                       "-pix_fmt", "nv12"};
}

// FFmpeg's own defaults for the same stream: the X server's screen and a sine tone, libx264
// veryfast zero-latency at its default profile, scene cuts and thread count.
QStringList ffmpegDefaultAnchor(int seconds) {
    return QStringList{"-f", "x11grab", "-framerate", "30", "-video_size", "1280x720", "-i", qEnvironmentVariable("DISPLAY"),
                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                       "-t", QString::number(seconds),
                       "-map", "0:v", "-map", "1:a",
                       "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
                       "-g", "60", "-bf", "0", "-flags:v", "+global_header"};
}

// Runs one anchor (`input` its inputs and video coding, the output added here) for `seconds`.
// Its CPU is its own (the ffmpeg process's user and system time once it has ended).
Anchor runAnchor(const QString& folder, const QStringList& input, const QString& url, int seconds) {
    Anchor anchor;
    const QString mp4 = folder + QStringLiteral("/anchor.mp4");
    const QString progress = folder + QStringLiteral("/anchor-progress.txt");
    QFile::remove(progress);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args =
        QStringList{"-loglevel", "error", "-nostdin", "-y", "-progress", progress} + input + anchorOutput(url, mp4);
    const double before = childCpuSeconds();
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForStarted(10000)) {
        anchor.error = QStringLiteral("ffmpeg did not start");
        return anchor;
    }
    // The event loop runs while ffmpeg works: a monitor on the screen goes on painting the
    // moving programme for a grab. Blocking here would freeze the screen, and libx264 would
    // code a still picture for a fraction of what the studio's moving one costs.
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

    UiStallProbe probe(50, true);  // the clip loops every 10 s: a stall's time tells its cause
    StallWatchdog watchdog(probe);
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
        const double studioCores = state.counters["cores"];
        const auto anchorUrl = [] {
            return QStringLiteral("rtmp://127.0.0.1:%1/bench/anchor%2")
                .arg(qEnvironmentVariable("FENNIX_RTMP_PORT"))
                .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
        };
        // Scaled to 30 pictures a second; false when the anchor did not run.
        const auto record = [&](const std::string& prefix, const Anchor& anchor, const std::string& ratio) {
            if (!anchor.ran) {
                std::fprintf(stderr, "%s: %s\n", prefix.c_str(), qPrintable(anchor.error));
                return false;
            }
            const double scaled = anchor.cores * 30.0 / anchor.fps;
            state.counters[prefix + "_cores"] = anchor.cores;
            state.counters[prefix + "_fps"] = anchor.fps;
            state.counters[prefix + "_cores_30"] = scaled;
            state.counters[ratio] = studioCores / scaled;
            return true;
        };

        // The same work: the clip the studio plays, coded with the studio's settings and threads.
        const int x264Threads = studioThreads(1280.0 * 720.0 * 30.0, 1280.0 * 720.0 * 60.0);
        const int decodeThreads = studioThreads(1280.0 * 720.0 * 30.0, 1920.0 * 1080.0 * 30.0);
        const Anchor same =
            runAnchor(profile.path(), sameWorkAnchor(clip, kAnchorSeconds, decodeThreads, x264Threads), anchorUrl(),
                      kAnchorSeconds);
        if (record("anchor", same, "vs_anchor")) {
            state.counters["anchor_x264_threads"] = x264Threads;
            state.counters["anchor_decode_threads"] = decodeThreads;
            std::printf("studio %.3f cores; the same work in ffmpeg (the clip decoded with %d thread(s), libx264 with "
                        "the studio's settings and %d thread(s)) %.3f cores at 30 fps: %.2fx (goal <= 1.3)\n",
                        studioCores, decodeThreads, x264Threads, double(state.counters["anchor_cores_30"]),
                        double(state.counters["vs_anchor"]));
        }

        // FFmpeg's defaults, grabbing the screen while it shows the programme (the moving clip the
        // studio encoded, so that libx264 codes the same kind of picture).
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
        const Anchor grab = runAnchor(profile.path(), ffmpegDefaultAnchor(kAnchorSeconds), anchorUrl(), kAnchorSeconds);
        screen.hide();
        if (record("ffmpeg_default_anchor", grab, "vs_ffmpeg_default_anchor")) {
            state.counters["ffmpeg_default_anchor_still_share"] = grab.stillShare;
            std::printf("studio %.3f cores; ffmpeg with its defaults (a screen grab, no decoding, libx264's default "
                        "threads) %.3f cores at 30 fps: %.2fx\n",
                        studioCores, double(state.counters["ffmpeg_default_anchor_cores_30"]),
                        double(state.counters["vs_ffmpeg_default_anchor"]));
        }
        state.counters["load_avg"] = loadAverage();
    }
    window.hide();
}
BENCHMARK(StudioLive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
