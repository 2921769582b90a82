#include "services/engine/engine_lifecycle.h"

#include "engine_fixture.h"
#include "support/held_device_calls.h"
#include "tests/app/services/change_counter.h"

#include <QDeadlineTimer>
#include <QFile>

#include <atomic>
#include <thread>

namespace {

// The calls among `calls` that start with one of `names`, in order.
QStringList only(const QStringList& calls, const QStringList& names) {
    QStringList kept;
    for (const QString& line : calls) {
        if (names.contains(line.section(' ', 0, 0))) kept.append(line);
    }
    return kept;
}

class LifecycleTest : public ::testing::Test {
protected:
    EngineLifecycle& lifecycle() { return f.engine->lifecycle(); }
    // Moves the clock on by whole polls and lets the off-thread device listings come back.
    void polls(int count) {
        for (int i = 0; i < count; ++i) {
            f.clock.advance(EngineLifecycle::kPollIntervalMs);
            QDeadlineTimer deadline(5000);
            while (lifecycle().routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        drainEvents();
    }

    EngineFixture f;
};

TEST_F(LifecycleTest, InitStartsTheCoreWithTheSettingsCanvasThenFollowsTheSettings) {
    f.settings.update([](AppSettings& s) { s.preset = 2; });  // 480p
    ASSERT_TRUE(f.start());
    const QStringList calls = f.core.calls();
    EXPECT_EQ(calls.first(), "init 854 480 30");
    EXPECT_EQ(only(calls, {"setMicMode", "setDucking", "setMicGain", "setGate", "setCompressor", "busGain", "busDelay",
                           "setCrossfadeSeconds", "monitor", "setMonitorMic"}),
              (QStringList{"setMicMode always", "setDucking 0.15 120 700", "setMicGain 1", "setGate 0 -45",
                           "setCompressor 1 -18 3 4", "busGain 2 0.8", "busGain 1 1", "busGain 3 1", "busDelay 0 0",
                           "busDelay 1 0", "busDelay 3 0", "setCrossfadeSeconds 1.5", "monitor 0 0.8", "setMonitorMic 0"}));
    EXPECT_TRUE(f.engine->ready());
    EXPECT_EQ(f.engine->canvasW(), 854);
    EXPECT_EQ(f.engine->captureDeviceName(), "Test microphone");
    EXPECT_TRUE(f.engine->deckCanPlay());
    EXPECT_EQ(f.diagnostics.lines().filter("engine: core test-core 1.0 ready=true canvas 854x480@30").size(), 1);

    // A changed setting reaches the mixer at once.
    f.core.clearCalls();
    f.settings.update([](AppSettings& s) { s.musicGain = 0.5; });
    EXPECT_TRUE(f.core.calls().contains("busGain 2 0.5"));
}

TEST_F(LifecycleTest, ACoreThatDoesNotStartLeavesTheEngineNotReadyAndItsTimersIdle) {
    f.core.initAnswer = false;
    f.core.audioErrorAnswer = "No sound server";
    ASSERT_TRUE(f.start());
    EXPECT_FALSE(f.engine->ready());
    EXPECT_EQ(f.engine->audioError(), "No sound server");
    EXPECT_EQ(f.core.countOf("sourceCreate"), 0);
    EXPECT_EQ(f.diagnostics.lines().filter("ready=false").size(), 1);
    int clockTicks = 0;
    lifecycle().tickClock = [&] { ++clockTicks; };
    polls(30);
    EXPECT_EQ(f.core.countOf("drainLog"), 0);
    EXPECT_EQ(f.core.countOf("devices"), 0);
    EXPECT_EQ(clockTicks, 0);
    const QFuture<AudioControls::DeviceLists> lists = f.engine->readDevices();
    ASSERT_TRUE(waitFor(lists));
    EXPECT_TRUE(lists.result().capture.isEmpty());
}

TEST_F(LifecycleTest, AMarkerLeftByACrashedHardwareStartSwitchesHardwareEncodingOff) {
    const struct {
        bool marker;
        bool hwenc;
        bool hwencAfter;
        int lines;
    } table[] = {{true, true, false, 1}, {true, false, false, 0}, {false, true, true, 0}};
    for (const auto& row : table) {
        EngineFixture g;
        g.settings.update([&](AppSettings& s) { s.hwenc = row.hwenc; });
        const QString marker = g.engine->lifecycle().hwMarkerPath();
        EXPECT_EQ(marker, QDir(g.platform->appSupportDir()).filePath("hw-encoder-probe"));
        if (row.marker) {
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(g.start());
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_EQ(g.settings.hwenc, row.hwencAfter);
        EXPECT_EQ(g.diagnostics.lines().filter("the previous hardware encoder start crashed — hardware encoding switched off").size(), row.lines);
    }
}

TEST_F(LifecycleTest, MetersEvery40MsPollEvery200MsClockEverySecond) {
    ASSERT_TRUE(f.start());
    ChangeCounter meterChanges(&f.engine->meters(), &Meters::changed);
    int clockTicks = 0;
    lifecycle().tickClock = [&] { ++clockTicks; };
    f.core.levels = {0.5, 0.25, 0.125, 0.0625, 0, 0, 0.75};
    f.core.clearCalls();
    const int readsBefore = f.core.duckReads.load();
    polls(15);  // 3 s
    EXPECT_EQ(f.core.duckReads.load() - readsBefore, 75);
    // The meters notify when a reading differs from the one before: once here, for the new levels.
    EXPECT_EQ(meterChanges.count(), 1);
    EXPECT_DOUBLE_EQ(f.engine->meters().media, 0.0625);
    EXPECT_DOUBLE_EQ(f.engine->meters().master, 0.75);
    EXPECT_EQ(clockTicks, 3);
    // The first poll drains the log, then every 5th: ticks 0, 5 and 10.
    EXPECT_EQ(f.core.countOf("drainLog"), 3);
    EXPECT_EQ(lifecycle().pollTick(), 15);

    f.core.gateOpenAnswer = !f.core.gateOpenAnswer;
    f.core.levels[0] = 0.4;
    polls(1);
    EXPECT_EQ(meterChanges.count(), 2) << "a moved level and the gate are one new reading";
    EXPECT_DOUBLE_EQ(f.engine->meters().mic, 0.4);
    f.core.levels[0] = 0.5;
    polls(3);
    EXPECT_EQ(meterChanges.count(), 3);
}

TEST_F(LifecycleTest, TheAudioRouteRestartsOnlyAfterTheSameChangeIsSeenTwiceWithTheDefaultMicrophone) {
    const struct {
        const char* what;
        int capDev;
        QStringList secondCheck;  // the device list at the second check
        int restarts;
        bool notice;
    } table[] = {
        {"unplugged, confirmed, default microphone", -1, {}, 1, true},
        {"unplugged, then back again", -1, {"Test microphone"}, 0, false},
        {"unplugged, confirmed, a chosen microphone", 0, {}, 0, false},
    };
    for (const auto& row : table) {
        EngineFixture g;
        g.settings.update([&](AppSettings& s) { s.capDev = row.capDev; });
        ASSERT_TRUE(g.start());
        EngineLifecycle& life = g.engine->lifecycle();
        QSet<QThread*> listingThreads;
        QMutex guard;
        g.core.onDevices = [&] {
            QMutexLocker lock(&guard);
            listingThreads.insert(QThread::currentThread());
        };
        auto pollsOf = [&](int count) {
            for (int i = 0; i < count; ++i) {
                g.clock.advance(EngineLifecycle::kPollIntervalMs);
                QDeadlineTimer deadline(5000);
                while (life.routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            drainEvents();
        };
        g.core.clearCalls();
        g.core.setCaptureDevices({});
        pollsOf(12);
        EXPECT_EQ(g.core.countOf("devices"), 0) << row.what;  // the first check is on the 13th poll
        pollsOf(1);
        EXPECT_EQ(g.core.countOf("devices"), 1) << row.what;
        EXPECT_EQ(g.core.countOf("audioRestart"), 0) << row.what;
        g.core.setCaptureDevices(row.secondCheck);
        ChangeCounter changes(g.engine.get(), &Engine::changed);
        pollsOf(14);  // the second check, and the poll after it that tells the screens
        EXPECT_EQ(g.core.countOf("audioRestart"), row.restarts) << row.what;
        EXPECT_EQ(life.captureSignature(), row.secondCheck) << row.what;
        EXPECT_EQ(g.engine->consumeAudioRouteChangeNotice(), row.notice) << row.what;
        EXPECT_FALSE(g.engine->consumeAudioRouteChangeNotice()) << row.what;
        if (row.notice) {
            EXPECT_GE(changes.count(), 1) << row.what;
        }
        EXPECT_FALSE(listingThreads.contains(QThread::currentThread())) << row.what;
        EXPECT_FALSE(listingThreads.isEmpty()) << row.what;
    }
}

// The local output's device goes away: the check tells it once and reopens the output on the
// default output as soon as the system has one, without restarting the audio.
TEST_F(LifecycleTest, ALostOutputIsReopenedOnTheDefaultOutputOnceThereIsOne) {
    ASSERT_TRUE(f.start());
    const auto lines = [&](const QString& text) { return f.diagnostics.lines().filter(text).size(); };
    f.core.clearCalls();
    f.core.outputLostAnswer = true;
    f.core.setPlaybackDevices({});
    polls(2 * EngineLifecycle::kRoutePollEvery);
    EXPECT_EQ(f.core.countOf("reopenOutput"), 0) << "nothing to play to yet";
    EXPECT_EQ(lines("engine: the audio output went away"), 1);

    f.core.setPlaybackDevices({"USB headset"});
    polls(EngineLifecycle::kRoutePollEvery);
    EXPECT_EQ(f.core.countOf("reopenOutput"), 1);
    EXPECT_EQ(lines("engine: the audio output plays to the default output again"), 1);
    polls(EngineLifecycle::kRoutePollEvery);
    EXPECT_EQ(f.core.countOf("reopenOutput"), 1);
    EXPECT_EQ(f.core.countOf("audioRestart"), 0) << "the programme's audio was restarted";

    // A reopen that fails is tried again at the next check, without a second line.
    f.core.outputLostAnswer = true;
    f.core.reopenOutputAnswer = false;
    polls(2 * EngineLifecycle::kRoutePollEvery);
    EXPECT_EQ(f.core.countOf("reopenOutput"), 3);
    EXPECT_EQ(lines("engine: the audio output went away"), 2);
}

// System audio whose output goes away stops and is told as a failed start is; it starts again on
// the next check that finds an output, unless the operator switched it in between.
TEST_F(LifecycleTest, LostSystemAudioIsToldAndStartsAgainOnceThereIsAnOutput) {
    const QString lost = QStringLiteral("System audio capture unavailable (its output device was removed)");
    for (const bool operatorSwitchesOff : {false, true}) {
        SCOPED_TRACE(operatorSwitchesOff ? "switched off by the operator" : "left on");
        EngineFixture g;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true)));
        EngineLifecycle& life = g.engine->lifecycle();
        auto checks = [&](int count) {
            for (int i = 0; i < count * EngineLifecycle::kRoutePollEvery; ++i) {
                g.clock.advance(EngineLifecycle::kPollIntervalMs);
                QDeadlineTimer deadline(5000);
                while (life.routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            drainEvents();
        };
        g.core.clearCalls();
        g.core.systemAudioLostAnswer = true;
        g.core.audioErrorAnswer = lost;
        g.core.setPlaybackDevices({});
        ChangeCounter changes(g.engine.get(), &Engine::changed);
        checks(1);
        EXPECT_FALSE(g.engine->systemAudio());
        EXPECT_EQ(g.engine->systemAudioError(), lost);
        EXPECT_EQ(g.core.countOf("systemAudio"), 1);
        EXPECT_TRUE(g.core.calls().contains("systemAudio 0"));
        EXPECT_GE(changes.count(), 1);
        EXPECT_EQ(g.diagnostics.lines().filter("engine: system audio stopped: its output device went away").size(), 1);
        checks(1);
        EXPECT_EQ(g.core.countOf("systemAudio"), 1) << "started again with no output";

        if (operatorSwitchesOff) {
            ASSERT_TRUE(waitFor(g.engine->setSystemAudio(false)));
        }
        g.core.clearCalls();
        g.core.setPlaybackDevices({"Speakers"});
        checks(1);
        EXPECT_EQ(g.core.calls().contains("systemAudio 1"), !operatorSwitchesOff);
        EXPECT_EQ(g.engine->systemAudio(), !operatorSwitchesOff);
        EXPECT_FALSE(g.engine->systemAudioError());
        checks(1);
        EXPECT_EQ(g.core.countOf("systemAudio"), operatorSwitchesOff ? 0 : 1);
    }
}

// The route converges from any state: audio that does not run is started again at every check
// until it runs; audio without a microphone while one is listed is started again once for that
// list (a microphone that will not open is not retried without end).
TEST_F(LifecycleTest, TheRouteCheckStartsTheAudioAgainUntilItRunsWithAMicrophone) {
    const struct {
        const char* what;
        bool running;
        bool microphone;
        QStringList captures;
        int restarts;  // over three checks
    } table[] = {
        {"the audio does not run", false, true, {"Test microphone"}, 3},
        {"no microphone while one is listed", true, false, {"Test microphone"}, 1},
        {"no microphone and none listed", true, false, {}, 0},
        {"running with its microphone", true, true, {"Test microphone"}, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EngineFixture g;
        g.core.setCaptureDevices(row.captures);
        ASSERT_TRUE(g.start());
        EngineLifecycle& life = g.engine->lifecycle();
        g.core.clearCalls();
        g.core.audioRunningAnswer = row.running;
        g.core.hasMicrophoneAnswer = row.microphone;
        ChangeCounter changes(g.engine.get(), &Engine::changed);
        for (int i = 0; i < 3 * EngineLifecycle::kRoutePollEvery + 1; ++i) {
            g.clock.advance(EngineLifecycle::kPollIntervalMs);
            QDeadlineTimer deadline(5000);
            while (life.routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        drainEvents();
        EXPECT_EQ(g.core.countOf("audioRestart"), row.restarts);
        EXPECT_EQ(g.engine->mixing(), row.running);
        if (!row.running) {
            EXPECT_GE(changes.count(), 1) << "the screens were not told";
        }
        EXPECT_FALSE(g.engine->consumeAudioRouteChangeNotice()) << "no microphone change to tell";
    }
}

// The operator switches device audio on while there is no output: the switch is refused with its
// reason, and the wish is met by the route check once an output is back (the note goes).
TEST_F(LifecycleTest, DeviceAudioSwitchedOnDuringAnOutageStartsOnceThereIsAnOutput) {
    ASSERT_TRUE(f.start());
    const QString noOutput = QStringLiteral("System audio capture unavailable (no output device)");
    f.core.setPlaybackDevices({});
    f.core.systemAudioAnswer = false;
    f.core.audioErrorAnswer = noOutput;
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(true)));
    EXPECT_FALSE(f.engine->systemAudio());
    EXPECT_EQ(f.engine->systemAudioError(), noOutput);
    polls(2 * EngineLifecycle::kRoutePollEvery);
    EXPECT_EQ(f.core.countOf("systemAudio"), 1) << "tried again with no output";

    f.core.systemAudioAnswer = true;
    f.core.audioErrorAnswer.clear();
    f.core.setPlaybackDevices({"USB headset"});
    polls(EngineLifecycle::kRoutePollEvery);
    EXPECT_TRUE(f.engine->systemAudio());
    EXPECT_FALSE(f.engine->systemAudioError());
    EXPECT_EQ(f.core.callsOf({"systemAudio"}), (QStringList{"systemAudio 1", "systemAudio 1"}));
}

// Running system audio follows the default output at every check: a move is logged, a move
// that fails stops it with the core's reason and it waits for an output as a lost one does.
// The route check's readings are the engine's: its end waits for one still held on the pool (each
// is bounded by the core's own waits), so nothing it reads goes under it.
TEST(LifecycleEnd, DestroyingTheEngineWaitsForARouteReadingHeldOnThePool) {
    EngineFixture g;
    ASSERT_TRUE(g.start());
    g.core.outputLostAnswer = true;  // the reading lists the outputs after the microphones
    HeldDeviceCalls hold(g.core, {"devices"});
    g.engine->lifecycle().tickAudioRoute();
    ASSERT_TRUE(hold.waitHeld());
    // Let go once the engine's end has begun: its broadcast control goes before the readings'
    // owner. An engine that did not wait has gone on past it by then.
    std::atomic<bool> ending{false};
    QObject::connect(&g.engine->broadcast(), &QObject::destroyed, [&ending] { ending = true; });
    std::thread releaser([&hold, &ending] {
        const QDeadlineTimer hang(HeldDeviceCalls::kHangMs);
        while (!ending && !hang.hasExpired()) std::this_thread::yield();
        hold.release();
    });
    g.engine.reset();
    const int outputsListed = g.core.countOf("devices 0");
    releaser.join();
    EXPECT_EQ(outputsListed, 1) << "the engine went before the reading it started ended";
    work::waitForIdle();
    EXPECT_EQ(g.core.countOf("devices 0"), outputsListed);
}

TEST_F(LifecycleTest, RunningSystemAudioFollowsTheDefaultOutput) {
    const QString failed = QStringLiteral("System audio capture unavailable (the output device has no monitor)");
    for (const int answer : {1, -1}) {
        SCOPED_TRACE(answer);
        EngineFixture g;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true)));
        EngineLifecycle& life = g.engine->lifecycle();
        g.core.clearCalls();
        g.core.followDefaultAnswer = answer;
        g.core.audioErrorAnswer = failed;
        for (int i = 0; i < EngineLifecycle::kRoutePollEvery; ++i) {
            g.clock.advance(EngineLifecycle::kPollIntervalMs);
            QDeadlineTimer deadline(5000);
            while (life.routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        drainEvents();
        EXPECT_EQ(g.core.countOf("systemAudioFollowDefault"), 1);
        EXPECT_EQ(g.engine->systemAudio(), answer > 0);
        EXPECT_EQ(g.engine->systemAudioError(), answer > 0 ? std::nullopt : std::optional<QString>(failed));
        EXPECT_EQ(g.diagnostics.lines().filter("engine: system audio follows the new default output").size(),
                  answer > 0 ? 1 : 0);
        EXPECT_EQ(g.engine->audio().systemAudioToResume(), answer < 0);
    }
}

// "System default" as the microphone follows the default microphone at every check, as system
// audio follows the default output: a move takes the new microphone's name and is told as a
// confirmed change is; a chosen microphone is never asked to move, nor is one while a change of
// the microphones waits for its confirmation (its restart opens the new default).
TEST_F(LifecycleTest, TheSystemDefaultMicrophoneFollowsTheDefaultMicrophone) {
    const struct {
        const char* what;
        int capDev;
        int answer;  // of microphoneFollowDefault
        int asked;
        bool notice;
        QStringList microphones;  // listed at the check; empty: as at the start
    } table[] = {
        {"moved to a new default", -1, 1, 1, true, {}},
        {"the same default", -1, 0, 1, false, {}},
        {"a chosen microphone", 0, 1, 0, false, {}},
        {"a microphone plugged in, not yet confirmed", -1, 1, 0, false, {"Test microphone", "USB microphone"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EngineFixture g;
        g.settings.update([&](AppSettings& s) { s.capDev = row.capDev; });
        ASSERT_TRUE(g.start());
        EngineLifecycle& life = g.engine->lifecycle();
        g.core.clearCalls();
        g.core.microphoneFollowAnswer = row.answer;
        g.core.captureDeviceNameAnswer = QStringLiteral("Desk microphone");
        if (!row.microphones.isEmpty()) g.core.setCaptureDevices(row.microphones);
        for (int i = 0; i < EngineLifecycle::kRoutePollEvery; ++i) {
            g.clock.advance(EngineLifecycle::kPollIntervalMs);
            QDeadlineTimer deadline(5000);
            while (life.routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        drainEvents();
        EXPECT_EQ(g.core.countOf("microphoneFollowDefault"), row.asked);
        EXPECT_EQ(g.core.countOf("audioRestart"), 0);
        EXPECT_EQ(g.engine->consumeAudioRouteChangeNotice(), row.notice);
        EXPECT_EQ(g.engine->captureDeviceName() == QStringLiteral("Desk microphone"), row.notice);
        EXPECT_EQ(g.diagnostics.lines().filter("engine: the microphone follows the new default microphone").size(),
                  row.notice ? 1 : 0);
    }
}

TEST_F(LifecycleTest, ACanvasChangeReconfiguresOnlyWhileNothingUsesTheEncoder) {
    ASSERT_TRUE(f.start());
    f.settle();
    const SourcePtr soon = f.sourceNamed("Starting soon");
    const struct {
        const char* what;
        BroadcastState state;
        bool encoderRunning;
        int preset;
        bool configured;
    } table[] = {
        {"on air", BroadcastState::live, false, 0, false},
        {"reconnecting", BroadcastState::reconnecting, false, 0, false},
        {"recording alone keeps the encoder running", BroadcastState::idle, true, 0, false},
        {"idle again: the waiting size is applied at the next change", BroadcastState::idle, false, 0, true},
        {"a failed broadcast is idle", BroadcastState::failed, false, 2, true},
    };
    for (const auto& row : table) {
        f.engine->context().broadcast.state = row.state;
        f.engine->context().broadcast.encoderRunning = row.encoderRunning;
        f.core.clearCalls();
        f.settings.update([&](AppSettings& s) {
            s.preset = row.preset;
            s.micGain += 0.01;  // a change even when the size stays
        });
        f.settle();
        EXPECT_EQ(f.core.countOf("videoConfigure"), row.configured ? 1 : 0) << row.what;
        EXPECT_EQ(f.core.countOf(QStringLiteral("sourcePushRgba %1").arg(f.slot(soon))), row.configured ? 1 : 0)
            << row.what;
    }
    EXPECT_EQ(f.engine->canvasW(), 854);
    EXPECT_EQ(f.engine->canvasH(), 480);

    // A size the core refuses leaves the canvas as it was.
    f.core.videoConfigureAnswer = false;
    f.settings.update([](AppSettings& s) { s.preset = 0; });
    f.settle();
    EXPECT_EQ(f.engine->canvasW(), 854);
}

TEST_F(LifecycleTest, TheScreenStaysAwakeOnlyWhileOnAirOrRecordingWithTheSettingOn) {
    ASSERT_TRUE(f.start());
    const struct {
        bool keepScreenOn;
        BroadcastState state;
        bool recording;
        bool awake;
    } table[] = {
        {true, BroadcastState::idle, false, false},      {true, BroadcastState::connecting, false, true},
        {true, BroadcastState::live, false, true},       {true, BroadcastState::failed, true, true},
        {false, BroadcastState::live, true, false},      {true, BroadcastState::reconnecting, false, true},
    };
    for (const auto& row : table) {
        f.engine->context().broadcast.state = row.state;
        f.engine->context().broadcast.recording = row.recording;
        f.settings.update([&](AppSettings& s) { s.keepScreenOn = row.keepScreenOn; });
        EXPECT_EQ(f.platform->screenAwake, row.awake) << int(row.state) << row.recording << row.keepScreenOn;
    }
}

TEST_F(LifecycleTest, ReachabilityFollowsThePlatform) {
    f.platform->reachable = false;
    ASSERT_TRUE(f.start());
    EXPECT_FALSE(f.engine->online());
    ChangeCounter changes(f.engine.get(), &Engine::changed);
    f.platform->setOnline(true);
    EXPECT_TRUE(f.engine->online());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LifecycleTest, ThePollFollowsThePlayersAndNotifiesOnlyForVisibleChanges) {
    ASSERT_TRUE(f.start());
    ASSERT_FALSE(f.engine->playMusic("/music/bed.mp3"));
    ChangeCounter changes(f.engine.get(), &Engine::changed);
    f.core.musicStateAnswer = DeckState::playing;
    f.core.musicPositionAnswer = 0.1;
    polls(1);
    EXPECT_EQ(changes.count(), 0);  // moved by less than 0.2 s
    f.core.musicPositionAnswer = 0.35;
    polls(1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(f.engine->musicPosition(), 0.35);

    f.core.clearCalls();
    f.core.musicStateAnswer = DeckState::ended;
    f.core.cueStateAnswer = DeckState::ended;
    polls(1);
    EXPECT_EQ(f.core.countOf("musicStop"), 1);
    EXPECT_EQ(f.core.countOf("cueStop"), 1);
    EXPECT_EQ(f.engine->musicState(), DeckState::stopped);
    EXPECT_FALSE(f.engine->musicPath());
    EXPECT_EQ(changes.count(), 2);

    f.engine->toggleMusic();  // no bed any more: nothing plays
    EXPECT_EQ(f.core.countOf("musicPlay"), 0);
    EXPECT_EQ(f.engine->musicState(), DeckState::stopped);
}

}  // namespace
