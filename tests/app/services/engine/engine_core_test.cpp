// The engine against the real media core: PulseAudio's null sink and sine source, an X server
// for the screen capture. The core is one per process, so the tests share one engine; what init
// made is noted before any test runs, and each test sets up what it uses, so that they run in any
// order and alone.
#include "engine_fixture.h"
#include "hollin_bindings/hollin_library.h"
#include "support/pulse_devices.h"
#include "support/pulse_server_stall.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kProgramme = 0;
constexpr int kSource = 2;
constexpr int kGrabW = 64;
constexpr int kGrabH = 36;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// What the engine showed once init from a fresh profile had finished, before any test changed it.
struct AfterInit {
    bool ready = false;
    QString audioError;
    int canvasW = 0;
    int canvasH = 0;
    QStringList sourcesWithoutSlot;
    QStringList scenesWithoutSlot;
    QString programScene;
    bool holdingScreenOnProgramme = false;
    int readyLines = 0;
};

class EngineCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString library = QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY"));
        ASSERT_FALSE(library.isEmpty()) << "HOLLIN_LIBRARY is not set";
        HollinLibrary::usePath(library);
        fixture_ = new EngineFixture(&NativeCore::hollin());
        ASSERT_TRUE(fixture_->start());
        fixture_->settle();

        EngineFixture& f = *fixture_;
        afterInit_.ready = f.engine->ready();
        afterInit_.audioError = f.engine->audioError();
        afterInit_.canvasW = f.engine->canvasW();
        afterInit_.canvasH = f.engine->canvasH();
        for (const SourcePtr& source : f.studio->sources()) {
            if (f.slot(source) < 0) afterInit_.sourcesWithoutSlot << source->name();
        }
        for (const ScenePtr& scene : f.studio->scenes()) {
            if (f.sceneSlot(scene) < 0) afterInit_.scenesWithoutSlot << scene->name();
        }
        if (const ScenePtr programme = f.studio->programScene()) afterInit_.programScene = programme->name();
        // The holding screen's gradient starts at its colour on the top row.
        afterInit_.holdingScreenOnProgramme = waitForPixel(kProgramme, kGrabW / 2, 0, Rgb{0x0A, 0x18, 0x30});
        afterInit_.readyLines = f.diagnostics.lines().filter("ready=true canvas 1280x720@30").size();
    }
    static void TearDownTestSuite() {
        // The core stays up until the process ends, as in the application.
    }

    EngineFixture& f = *fixture_;
    static NativeCore& core() { return NativeCore::hollin(); }

    // One pixel of a monitor picture scaled to 64 x 36; none when the core has no picture.
    static std::optional<Rgb> pixel(int target, int x, int y, int source = 0) {
        std::vector<uint32_t> pixels(size_t(kGrabW) * kGrabH);
        if (core().monitorGrab(target, pixels, kGrabW, kGrabH, source) < 0) return std::nullopt;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&pixels[size_t(y) * kGrabW + x]);
        return Rgb{bytes[0], bytes[1], bytes[2]};
    }
    // Waits up to `ms` for the pixel to come near `want`.
    static bool waitForPixel(int target, int x, int y, Rgb want, int ms = 3000, int source = 0) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            const auto got = pixel(target, x, y, source);
            if (got && near(*got, want, 4)) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return false;
    }
    ScenePtr cardScene(const QString& name, qint64 argb) {
        const SourcePtr card = f.studio->addSource(SourceType::color, {{"argb", argb}}, name);
        const ScenePtr scene = f.studio->addScene(name, {LayerDef{card->id}});
        f.settle();
        return scene;
    }

    // One audio-route check, run to its end.
    void routeCheck() {
        EXPECT_TRUE(waitFor(f.engine->lifecycle().tickAudioRoute()));
        drainEvents();
    }
    // Waits for the core to show what `done` looks for (a bound for a hang only).
    static bool coreShows(const std::function<bool()>& done) { return sleepUntil(done); }

    static EngineFixture* fixture_;
    static AfterInit afterInit_;
};

EngineFixture* EngineCoreTest::fixture_ = nullptr;
AfterInit EngineCoreTest::afterInit_;

TEST_F(EngineCoreTest, InitFromAFreshProfileMirrorsTheSeededStudioOntoTheProgramme) {
    const AfterInit& init = afterInit_;
    ASSERT_TRUE(init.ready) << init.audioError.toStdString();
    EXPECT_EQ(init.canvasW, 1280);
    EXPECT_EQ(init.canvasH, 720);
    EXPECT_EQ(init.sourcesWithoutSlot, QStringList());
    EXPECT_EQ(init.scenesWithoutSlot, QStringList());
    EXPECT_EQ(init.programScene, QStringLiteral("Starting soon"));
    EXPECT_TRUE(init.holdingScreenOnProgramme);
    EXPECT_EQ(init.readyLines, 1);
}

TEST_F(EngineCoreTest, ADissolveTakeChangesTheProgrammeOverTheTransition) {
    const ScenePtr red = cardScene("Red", 0xFFE01010);
    const ScenePtr blue = cardScene("Blue", 0xFF1010E0);
    f.settings.update([](AppSettings& s) { s.transition = 0; });
    f.engine->take(red);
    ASSERT_TRUE(waitForPixel(kProgramme, 10, 10, Rgb{0xE0, 0x10, 0x10}));

    f.settings.update([](AppSettings& s) {
        s.transition = 1;
        s.transitionMs = 1200;
    });
    f.engine->take(blue);
    bool sawMix = false;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 3000) {
        const auto got = pixel(kProgramme, 10, 10);
        if (got && got->r > 0x40 && got->b > 0x40) sawMix = true;
        if (got && near(*got, Rgb{0x10, 0x10, 0xE0}, 4)) break;
        QThread::msleep(15);
    }
    EXPECT_TRUE(sawMix) << "no picture between the two scenes";
    EXPECT_GE(elapsed.elapsed(), 900) << "the dissolve ended too early for its length";
    EXPECT_TRUE(waitForPixel(kProgramme, 10, 10, Rgb{0x10, 0x10, 0xE0}));
    EXPECT_EQ(f.studio->program(), blue->id);
}

TEST_F(EngineCoreTest, RemovingARunningScreenCaptureStopsItBeforeItsSlotIsReused) {
    const SourcePtr screen = f.sourceNamed("Screen");
    const int slot = f.slot(screen);
    QFuture<std::optional<QString>> started = f.engine->startSource(screen);
    ASSERT_TRUE(waitFor(started));
    ASSERT_FALSE(started.result()) << started.result()->toStdString();
    ASSERT_TRUE(f.engine->isSourceRunning(screen));
    // Pictures arrive from the X server.
    QDeadlineTimer deadline(3000);
    while (!pixel(kSource, 0, 0, slot) && !deadline.hasExpired()) QThread::msleep(20);
    ASSERT_TRUE(pixel(kSource, 0, 0, slot));

    f.studio->removeSource(screen);
    f.settle();
    EXPECT_FALSE(f.engine->slotOf(screen->id));
    // The freed slot goes to a new colour card; a capture still running would paint over it.
    const SourcePtr card = f.studio->addSource(SourceType::color, {{"argb", qint64(0xFF20C040)}}, "Green");
    f.settle();
    ASSERT_EQ(f.slot(card), slot);
    const ScenePtr scene = f.studio->addScene("Green", {LayerDef{card->id}});
    f.settings.update([](AppSettings& s) { s.transition = 0; });
    f.settle();
    f.engine->take(scene);
    ASSERT_TRUE(waitForPixel(kProgramme, 10, 10, Rgb{0x20, 0xC0, 0x40}));
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 600) {
        const auto got = pixel(kProgramme, 10, 10);
        ASSERT_TRUE(got && near(*got, Rgb{0x20, 0xC0, 0x40}, 4)) << "the old capture still feeds the slot";
        QThread::msleep(30);
    }
}

TEST_F(EngineCoreTest, ACanvasChangeWhileIdleRecreatesTheCanvasAndWhileEncodingWaits) {
    const SourcePtr soon = f.sourceNamed("Starting soon");
    f.settings.update([](AppSettings& s) { s.preset = 2; });  // 854 x 480
    f.settle();
    EXPECT_EQ(core().videoWidth(), 854);
    EXPECT_EQ(f.engine->canvasW(), 854);
    EXPECT_EQ(f.engine->canvasH(), 480);
    // Every drawn source is drawn again at the new size.
    EXPECT_EQ(core().sourceWidth(f.slot(soon)), 854);
    EXPECT_EQ(core().sourceHeight(f.slot(soon)), 480);

    ASSERT_TRUE(core().encoderStart(800, 96, 2, true, false)) << core().encoderError().toStdString();
    f.engine->context().broadcast.encoderRunning = true;
    f.settings.update([](AppSettings& s) { s.preset = 3; });
    f.settle();
    EXPECT_EQ(core().videoWidth(), 854);
    EXPECT_EQ(f.engine->canvasW(), 854);
    core().encoderStop();
    f.engine->context().broadcast.encoderRunning = false;

    // The waiting size is applied at the next change while idle.
    f.settings.update([](AppSettings& s) { s.micGain = 1.1; });
    f.settle();
    EXPECT_EQ(f.engine->canvasH(), 360);
    EXPECT_EQ(core().sourceHeight(f.slot(soon)), 360);
}

// The studio's only output is removed and another added later: the local output plays to the
// new default output within a few route checks, without a restart of the programme's audio.
// The operator's choice of a microphone and "Device audio" off reach the core on the UI thread at
// the click, and never wait on a sound server that does not answer: a restart keeps waiting on it
// inside the core meanwhile.
TEST_F(EngineCoreTest, TheChoiceAndDeviceAudioOffNeverWaitOnAStalledServer) {
    ASSERT_TRUE(waitFor(f.engine->readDevices().then([](const AudioControls::DeviceLists&) {})));
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(true)));
    DeviceCallWatch& calls = f.engine->audio().deviceCalls();
    QFuture<void> retry;
    QFuture<void> chosen;
    QFuture<void> off;
    {
        pulse_server_stall::Stall stall;
        ASSERT_TRUE(stall.stopped()) << "the daemon of scripts/with-pulse.sh could not be stopped";
        retry = f.engine->retryAudio();
        ASSERT_TRUE(sleepUntil([&] { return calls.oldestOutstandingStartMs().has_value(); }));
        chosen = f.engine->selectDevices(0, -1);
        off = f.engine->setSystemAudio(false);
        EXPECT_TRUE(calls.oldestOutstandingStartMs().has_value())
            << "the choice or the off waited for the restart the server keeps waiting";
    }  // the server answers again
    EXPECT_TRUE(waitFor(retry));
    EXPECT_TRUE(waitFor(chosen));
    EXPECT_TRUE(waitFor(off));
    EXPECT_FALSE(f.engine->systemAudio());

    // Back on the system default microphone for the other tests, once the server answers.
    ASSERT_TRUE(waitFor(f.engine->selectDevices(-1, -1)));
    EXPECT_TRUE(coreShows([] { return core().hasMicrophone(); }));
}

TEST_F(EngineCoreTest, TheLocalOutputPlaysToANewDefaultOutputAfterItsDeviceWentAway) {
    using namespace pulse_devices;
    const auto lines = [this](const char* text) { return f.diagnostics.lines().filter(QLatin1String(text)).size(); };
    const auto wentAway = lines("engine: the audio output went away");
    const auto playsAgain = lines("engine: the audio output plays to the default output again");
    SinkSwap sinks;
    ASSERT_TRUE(sinks.removeOut());
    EXPECT_TRUE(coreShows([] { return core().outputLost(); }));
    routeCheck();
    EXPECT_EQ(lines("engine: the audio output went away"), wentAway + 1);

    ASSERT_TRUE(sinks.addReplacement("studio_headset"));
    const auto playsToHeadset = [] { return streamsOn("sink-inputs", indexOf("sinks", "studio_headset")) == 1; };
    int checks = 0;
    for (; checks < 3 && !playsToHeadset(); ++checks) routeCheck();
    EXPECT_TRUE(playsToHeadset()) << "after " << checks << " route checks: " << pactlOutput("list short sink-inputs");
    EXPECT_FALSE(core().outputLost());
    EXPECT_EQ(lines("engine: the audio output plays to the default output again"), playsAgain + 1);
    EXPECT_TRUE(core().hasMicrophone());

    // Back on the daemon's own sink for the other tests.
    sinks.restore();
    EXPECT_TRUE(coreShows([] { return core().outputLost(); }));
    routeCheck();
    EXPECT_EQ(streamsOn("sink-inputs", indexOf("sinks", "out")), 1);
}

// With system audio on, its output is removed: no record stream of the studio reads the
// microphone a second time, system audio is off with its error told, and it starts again on the
// monitor of the output that comes back.
TEST_F(EngineCoreTest, SystemAudioWhoseOutputGoesNeverRecordsTheMicrophoneAndStartsAgainLater) {
    using namespace pulse_devices;
    SinkSwap sinks;
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(true)));
    ASSERT_TRUE(f.engine->systemAudio()) << f.engine->systemAudioError().value_or(QString()).toStdString();
    const int mic = indexOf("sources", "mic");
    ASSERT_EQ(streamsOn("source-outputs", mic), 1);

    ASSERT_TRUE(sinks.removeOut());
    coreShows([] { return !core().systemAudioRunning(); });
    routeCheck();
    EXPECT_EQ(streamsOn("source-outputs", mic), 1) << pactlOutput("list short source-outputs");
    EXPECT_FALSE(f.engine->systemAudio());
    EXPECT_EQ(f.engine->systemAudioError(),
              QStringLiteral("System audio capture unavailable (its output device was removed)"));

    sinks.restore();
    coreShows([] { return core().outputLost(); });
    routeCheck();
    EXPECT_TRUE(f.engine->systemAudio());
    EXPECT_FALSE(f.engine->systemAudioError());
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "out.monitor")), 1);
    EXPECT_EQ(streamsOn("source-outputs", mic), 1);
    EXPECT_EQ(streamsOn("sink-inputs", indexOf("sinks", "out")), 1);
    EXPECT_TRUE(waitFor(f.engine->setSystemAudio(false)));
}

// The only output goes, then the microphone is swapped for another, then an output comes: the
// route checks bring the new microphone in without any output, the programme's sound is mixed
// throughout, and the local output plays to the new output once it is there.
TEST_F(EngineCoreTest, TheRouteConvergesWhenTheMicrophoneIsSwappedWhileThereIsNoOutput) {
    using namespace pulse_devices;
    SinkSwap sinks;
    ASSERT_TRUE(sinks.removeOut());
    EXPECT_TRUE(coreShows([] { return core().outputLost(); }));
    routeCheck();
    ASSERT_EQ(pactl("load-module module-sine-source source_name=studio_mic frequency=880"), 0);
    ASSERT_EQ(pactl("unload-module $(pactl list short modules | awk '/source_name=mic / {print $1}')"), 0);
    const auto onNewMicrophone = [] { return streamsOn("source-outputs", indexOf("sources", "studio_mic")) == 1; };
    // Enough checks for the new list of microphones to be confirmed and acted on.
    for (int checks = 1; checks <= 3; ++checks) {
        routeCheck();
        EXPECT_TRUE(core().audioRunning()) << "after " << checks << " route checks: " << core().audioError().toStdString();
    }
    EXPECT_TRUE(onNewMicrophone()) << pactlOutput("list short source-outputs");
    EXPECT_TRUE(core().hasMicrophone()) << core().audioError().toStdString();
    EXPECT_TRUE(f.engine->mixing());
    EXPECT_TRUE(core().outputLost());

    ASSERT_TRUE(sinks.addReplacement("studio_headset"));
    const auto playsToHeadset = [] { return streamsOn("sink-inputs", indexOf("sinks", "studio_headset")) == 1; };
    int checks = 0;
    for (; checks < 3 && !playsToHeadset(); ++checks) routeCheck();
    EXPECT_TRUE(playsToHeadset()) << "after " << checks << " route checks: " << pactlOutput("list short sink-inputs");
    EXPECT_FALSE(core().outputLost());
    EXPECT_TRUE(onNewMicrophone());

    // The daemon's own devices back for the other tests.
    ASSERT_EQ(pactl("load-module module-sine-source source_name=mic frequency=440"), 0);
    ASSERT_EQ(pactl("unload-module $(pactl list short modules | awk '/source_name=studio_mic / {print $1}')"), 0);
    sinks.restore();
    for (checks = 0; checks < 4 && !(core().hasMicrophone() && streamsOn("sink-inputs", indexOf("sinks", "out")) == 1);
         ++checks) {
        routeCheck();
    }
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "mic")), 1);
    EXPECT_EQ(streamsOn("sink-inputs", indexOf("sinks", "out")), 1);
}

// A second output is made the default (as a desktop does when a headset is plugged in): system
// audio follows it to its monitor at the next route check, and back again.
TEST_F(EngineCoreTest, SystemAudioFollowsTheDefaultOutput) {
    using namespace pulse_devices;
    SinkSwap sinks;
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(true)));
    ASSERT_TRUE(f.engine->systemAudio()) << f.engine->systemAudioError().value_or(QString()).toStdString();
    ASSERT_EQ(streamsOn("source-outputs", indexOf("sources", "out.monitor")), 1);

    ASSERT_TRUE(sinks.addReplacement("studio_headset"));
    ASSERT_EQ(pactl("set-default-sink studio_headset"), 0);
    routeCheck();
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "studio_headset.monitor")), 1)
        << pactlOutput("list short source-outputs");
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "out.monitor")), 0);
    EXPECT_TRUE(f.engine->systemAudio());
    EXPECT_FALSE(f.engine->systemAudioError());

    ASSERT_EQ(pactl("set-default-sink out"), 0);
    routeCheck();
    EXPECT_EQ(streamsOn("source-outputs", indexOf("sources", "out.monitor")), 1);
    EXPECT_TRUE(waitFor(f.engine->setSystemAudio(false)));
}

}  // namespace
