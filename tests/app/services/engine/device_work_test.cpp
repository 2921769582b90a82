// The studio never waits on the sound server: every device call the operator or the audio-route
// check starts runs off the UI thread, the UI thread keeps turning while one waits, the audio
// card is told when one waits too long, and the operator's latest wish wins over any step
// planned before it was carried out. The recording stand-in of the core holds its device calls
// as a sound server that does not answer would.
#include "services/engine/device_call_watch.h"

#include "engine_fixture.h"
#include "services/engine/device_choice.h"
#include "support/held_device_calls.h"
#include "tests/app/services/change_counter.h"

#include <QTimer>

#include <functional>

namespace {

QFuture<void> asVoid(QFuture<AudioControls::DeviceLists> future) {
    return future.then([](const AudioControls::DeviceLists&) {});
}

// Whether the UI thread turns: a zero timer fires and a poll of the engine (the players' states)
// runs, while a device call waits.
bool uiThreadTurns(EngineFixture& g) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    const int before = g.engine->lifecycle().pollTick();
    g.clock.advance(EngineLifecycle::kPollIntervalMs);
    QDeadlineTimer deadline(kHangMs);
    while (!fired && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool polled = !g.engine->ready() || g.engine->lifecycle().pollTick() == before + 1;
    return fired && polled;
}

TEST(DeviceWork, EveryDeviceEntryPointRunsOffTheUiThreadWhileTheUiThreadTurns) {
    using Act = std::function<QFuture<void>(EngineFixture&)>;
    const struct {
        const char* what;
        bool coreStarts;
        std::function<void(EngineFixture&)> setUp;
        QStringList held;  // the calls that wait (every device call when empty)
        Act act;
        const char* firstHeld;
    } table[] = {
        {"the device lists of the device choice", true, {}, {},
         [](EngineFixture& g) { return asVoid(g.engine->readDevices()); }, "devices"},
        {"a device chosen from lists not read yet", true, {}, {},
         [](EngineFixture& g) { return g.engine->selectDevices(0, 0); }, "devices"},
        {"the system defaults chosen", true, {}, {},
         [](EngineFixture& g) { return g.engine->selectDevices(-1, -1); }, "audioRestart"},
        {"Retry on a running core", true, {}, {}, [](EngineFixture& g) { return g.engine->retryAudio(); },
         "audioRestart"},
        {"Retry on a core that did not start", false, [](EngineFixture& g) { g.core.initAnswer = true; }, {},
         [](EngineFixture& g) { return g.engine->retryAudio(); }, "init"},
        {"Device audio switched on", true, {}, {}, [](EngineFixture& g) { return g.engine->setSystemAudio(true); },
         "systemAudio"},
        {"Device audio switched off", true,
         [](EngineFixture& g) { ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true))); }, {},
         [](EngineFixture& g) { return g.engine->setSystemAudio(false); }, "systemAudio"},
        {"the route check's device reading", true, {}, {},
         [](EngineFixture& g) { return g.engine->lifecycle().tickAudioRoute(); }, "devices"},
        {"the route check's restart", true, [](EngineFixture& g) { g.core.audioRunningAnswer = false; },
         {"audioRestart"}, [](EngineFixture& g) { return g.engine->lifecycle().tickAudioRoute(); }, "audioRestart"},
        {"the route check's output reopen", true,
         [](EngineFixture& g) {
             g.core.outputLostAnswer = true;
             g.core.setPlaybackDevices({"Speakers"});
         },
         {"reopenOutput"}, [](EngineFixture& g) { return g.engine->lifecycle().tickAudioRoute(); }, "reopenOutput"},
        {"the route check following the default output", true,
         [](EngineFixture& g) { ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true))); }, {"systemAudioFollowDefault"},
         [](EngineFixture& g) { return g.engine->lifecycle().tickAudioRoute(); }, "systemAudioFollowDefault"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EngineFixture g;
        g.core.initAnswer = row.coreStarts;
        g.core.setCaptureDevices({"Built-in microphone"});
        g.core.setPlaybackDevices({"Speakers"});
        ASSERT_TRUE(g.start());
        if (row.setUp) row.setUp(g);
        HeldDeviceCalls hold(g.core, row.held);
        const QFuture<void> done = row.act(g);
        EXPECT_EQ(hold.onUiThread(), QStringList()) << "device calls made on the UI thread";
        if (!hold.onUiThread().isEmpty()) continue;
        ASSERT_TRUE(hold.waitHeld()) << "no device call was made off the UI thread";
        EXPECT_EQ(hold.held().value(0), QString::fromLatin1(row.firstHeld));
        EXPECT_TRUE(uiThreadTurns(g)) << "the UI thread waits for the device call";
        EXPECT_FALSE(done.isFinished()) << "answered before its device call did";
        hold.release();
        EXPECT_TRUE(waitFor(done));
        EXPECT_EQ(hold.onUiThread(), QStringList()) << "device calls made on the UI thread";
    }
}

TEST(DeviceWork, TheSoundServerCountsAsSilentOnceACallWaitsPastTheBound) {
    const struct {
        std::optional<qint64> oldestStartMs;
        qint64 nowMs;
        bool silent;
    } table[] = {
        {std::nullopt, 100000, false},  // nothing outstanding
        {1000, 1000, false},            // just begun
        {1000, 3999, false},            // a millisecond short of the bound
        {1000, 4000, true},             // at the bound
        {1000, 60000, true},
    };
    for (const auto& row : table) {
        EXPECT_EQ(soundServerSilent(row.oldestStartMs, row.nowMs, DeviceCallWatch::kSilentAfterMs), row.silent)
            << row.oldestStartMs.value_or(-1) << " " << row.nowMs;
    }

    // The oldest outstanding call counts, whichever ends first; a call that ends is no answer
    // when it overran the bound or the core gave up on it: the server counts as silent until a
    // later call is answered in time.
    ManualClock clock;
    int answered = 1;  // what the core says of its latest call to the server
    DeviceCallWatch watch(clock, [&answered] { return answered; });
    EXPECT_FALSE(watch.oldestOutstandingStartMs());
    auto first = std::make_unique<DeviceCallWatch::Call>(watch);
    clock.advance(2000);
    auto second = std::make_unique<DeviceCallWatch::Call>(watch);
    clock.advance(999);
    EXPECT_FALSE(watch.silent());
    clock.advance(1);
    EXPECT_TRUE(watch.silent());
    first.reset();
    EXPECT_EQ(watch.oldestOutstandingStartMs(), 2000);
    EXPECT_TRUE(watch.silent()) << "a call that overran the bound is no answer";
    second.reset();
    EXPECT_FALSE(watch.silent()) << "a later call was answered in time";

    const struct {
        const char* what;
        int answered;
        qint64 takesMs;
        bool silentAfter;
    } calls[] = {
        {"given up on at once", 0, 0, true},
        {"a long while later, nothing asked", 1, -60000, true},
        {"given up on after the core's bound", 0, 5000, true},
        {"answered, but past the bound", 1, 3000, true},
        {"answered in time", 1, 10, false},
        {"no server to ask (said elsewhere)", -1, 10, false},
        {"given up on again", 0, 10, true},
        {"answered a millisecond short of the bound", 1, 2999, false},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.what);
        if (call.takesMs < 0) {
            clock.advance(-call.takesMs);
        } else {
            answered = call.answered;
            const DeviceCallWatch::Call made(watch);
            clock.advance(call.takesMs);
        }
        EXPECT_EQ(watch.silent(), call.silentAfter);
    }
}

// A device call that waits past the bound is told on the audio card's side (the engine's state,
// one line in the diagnostics); the studio goes on meanwhile, and once the server answers the
// note goes and the wish is met.
TEST(DeviceWork, ASoundServerThatDoesNotAnswerIsToldAndTheStudioGoesOn) {
    EngineFixture g;
    ASSERT_TRUE(g.start());
    const auto lines = [&](const char* text) { return g.diagnostics.lines().filter(QString::fromUtf8(text)).size(); };
    ChangeCounter changes(g.engine.get(), &Engine::changed);
    HeldDeviceCalls hold(g.core, {"systemAudio"});
    const QFuture<void> on = g.engine->setSystemAudio(true);
    ASSERT_TRUE(hold.waitHeld());

    const int steps = int(DeviceCallWatch::kSilentAfterMs / EngineLifecycle::kPollIntervalMs);
    for (int i = 0; i < steps - 1; ++i) g.clock.advance(EngineLifecycle::kPollIntervalMs);
    drainEvents();
    EXPECT_FALSE(g.engine->soundServerSilent()) << "told before the bound";
    g.clock.advance(EngineLifecycle::kPollIntervalMs);
    drainEvents();
    EXPECT_TRUE(g.engine->soundServerSilent());
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(lines("engine: the sound server does not answer; the studio goes on without it"), 1);

    // The studio stays usable: the microphone mutes, the music bed plays.
    g.engine->setMicMuted(true);
    EXPECT_TRUE(g.engine->micMuted());
    EXPECT_FALSE(g.engine->playMusic("/music/bed.mp3"));
    g.clock.advance(10 * EngineLifecycle::kPollIntervalMs);
    drainEvents();
    EXPECT_EQ(lines("engine: the sound server does not answer; the studio goes on without it"), 1) << "told once";

    // The server answers the call, past the bound: that is no answer in time, and the notice
    // stays until a later call is answered in time (here the route check's).
    hold.release();
    ASSERT_TRUE(waitFor(on));
    EXPECT_TRUE(g.engine->systemAudio());
    ASSERT_TRUE(g.engine->audio().queue().waitForIdle(kHangMs));
    g.clock.advance(EngineLifecycle::kPollIntervalMs);
    drainEvents();
    EngineLifecycle& life = g.engine->lifecycle();
    QDeadlineTimer deadline(kHangMs);
    while (life.routeCheckBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(waitFor(life.tickAudioRoute()));
    g.clock.advance(EngineLifecycle::kPollIntervalMs);
    drainEvents();
    EXPECT_FALSE(g.engine->soundServerSilent());
    EXPECT_EQ(lines("engine: the sound server answers again"), 1);
    EXPECT_EQ(lines("engine: the sound server does not answer; the studio goes on without it"), 1);
}

// A stall longer than the core's bound: the call it gave up on is no answer, nor are the route
// checks' readings it gives up on after it; the notice stays the whole stall through, and goes at
// the first poll after a call is answered.
TEST(DeviceWork, TheNoticeStaysForAWholeStallAndGoesOnceACallIsAnswered) {
    EngineFixture g;
    ASSERT_TRUE(g.start());
    const auto lines = [&](const char* text) { return g.diagnostics.lines().filter(QString::fromUtf8(text)).size(); };
    constexpr qint64 kCoreBoundMs = 5000;
    constexpr qint64 kStallMs = 24000;
    // One poll; once nothing is held, the route check it started is run to its end.
    bool held = true;
    const auto poll = [&] {
        g.clock.advance(EngineLifecycle::kPollIntervalMs);
        QDeadlineTimer deadline(kHangMs);
        while (!held && g.engine->lifecycle().routeCheckBusy() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        drainEvents();
    };
    g.core.serverAnswers = false;
    QFuture<void> on;
    {
        HeldDeviceCalls hold(g.core, {"systemAudio"});
        on = g.engine->setSystemAudio(true);
        ASSERT_TRUE(hold.waitHeld());
        for (qint64 at = 0; at < DeviceCallWatch::kSilentAfterMs; at += EngineLifecycle::kPollIntervalMs) poll();
        EXPECT_TRUE(g.engine->soundServerSilent());
        for (qint64 at = DeviceCallWatch::kSilentAfterMs; at < kCoreBoundMs; at += EngineLifecycle::kPollIntervalMs) {
            poll();
        }
    }  // the core gives up on the call
    held = false;
    ASSERT_TRUE(waitFor(on));
    int plansBefore = g.engine->lifecycle().routePlans();
    for (qint64 at = kCoreBoundMs; at < kStallMs; at += EngineLifecycle::kPollIntervalMs) {
        poll();
        ASSERT_TRUE(g.engine->soundServerSilent()) << "the notice left at +" << at << " ms while nothing answered";
    }
    EXPECT_GT(g.engine->lifecycle().routePlans(), plansBefore) << "no route check read during the stall";
    EXPECT_EQ(lines("engine: the sound server does not answer; the studio goes on without it"), 1);
    EXPECT_EQ(lines("engine: the sound server answers again"), 0);

    // The server answers: the next route check's reading is answered, and the poll after it tells.
    g.core.serverAnswers = true;
    plansBefore = g.engine->lifecycle().routePlans();
    QDeadlineTimer deadline(kHangMs);
    while (g.engine->soundServerSilent() && !deadline.hasExpired()) {
        poll();
        ASSERT_LE(g.engine->lifecycle().routePlans(), plansBefore + 2) << "the notice stayed after an answer";
    }
    EXPECT_FALSE(g.engine->soundServerSilent());
    EXPECT_EQ(lines("engine: the sound server does not answer; the studio goes on without it"), 1);
    EXPECT_EQ(lines("engine: the sound server answers again"), 1);
}

// The first start opens the core and its sound devices off the UI thread: the window answers
// while the open waits on the server.
TEST(DeviceWork, TheEngineStartedWhileTheServerDoesNotAnswerLeavesTheUiThreadTurning) {
    EngineFixture g;
    HeldDeviceCalls hold(g.core);
    const QFuture<void> started = g.engine->init();
    EXPECT_EQ(hold.onUiThread(), QStringList()) << "device calls made on the UI thread";
    if (!hold.onUiThread().isEmpty()) return;
    ASSERT_TRUE(hold.waitHeld());
    EXPECT_EQ(hold.held().value(0), QStringLiteral("init"));
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QDeadlineTimer deadline(kHangMs);
    while (!fired && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(fired) << "the UI thread waits for the core's open";
    EXPECT_FALSE(started.isFinished());
    EXPECT_FALSE(g.engine->ready()) << "ready before the core opened";
    // Retry pressed meanwhile (the card warns of no microphone) opens nothing more.
    const QFuture<void> retried = g.engine->retryAudio();
    hold.release();
    ASSERT_TRUE(waitFor(started));
    ASSERT_TRUE(waitFor(retried));
    EXPECT_TRUE(g.engine->ready());
    EXPECT_EQ(g.core.countOf("init"), 1) << "the core opened twice: " << g.core.calls().join(", ").left(600).toStdString();
}

// A core whose first open the server left unanswered is opened again once it answers, without a
// press of Retry; a core refused for another reason waits for Retry as before.
TEST(DeviceWork, ACoreTheServerLeftUnopenedOpensOnceItAnswers) {
    EngineFixture g;
    g.core.serverAnswers = false;
    ASSERT_TRUE(g.start());
    EXPECT_FALSE(g.engine->ready());
    const auto polls = [&](int count) {
        for (int i = 0; i < count; ++i) {
            g.clock.advance(EngineLifecycle::kPollIntervalMs);
            ASSERT_TRUE(g.engine->audio().queue().waitForIdle(kHangMs));
            drainEvents();
        }
    };
    polls(2 * EngineLifecycle::kRoutePollEvery);
    EXPECT_TRUE(g.engine->soundServerSilent());
    EXPECT_FALSE(g.engine->ready());
    EXPECT_GE(g.core.countOf("init"), 2) << "the open was not tried again while the server was silent";

    g.core.serverAnswers = true;
    polls(2 * EngineLifecycle::kRoutePollEvery);
    EXPECT_TRUE(g.engine->ready()) << "the core stayed closed after the server answered";
    polls(EngineLifecycle::kRoutePollEvery + 1);
    EXPECT_FALSE(g.engine->soundServerSilent());

    EngineFixture refused;
    refused.core.initAnswer = false;
    ASSERT_TRUE(refused.start());
    for (int i = 0; i < 2 * EngineLifecycle::kRoutePollEvery; ++i) {
        refused.clock.advance(EngineLifecycle::kPollIntervalMs);
        ASSERT_TRUE(refused.engine->audio().queue().waitForIdle(kHangMs));
        drainEvents();
    }
    EXPECT_EQ(refused.core.countOf("init"), 1);
}

// "Device audio" off takes the computer's sound off the programme at the click, on the UI thread
// and without waiting, while a restart waits on the server before the capture is closed in turn.
TEST(DeviceWork, DeviceAudioOffLeavesTheProgrammeAtTheClickWhileARestartWaits) {
    const struct {
        const char* what;
        QStringList held;
        std::function<QFuture<void>(EngineFixture&)> queued;
    } table[] = {
        {"a Retry's restart", {"audioRestart"}, [](EngineFixture& g) { return g.engine->retryAudio(); }},
        {"a chosen microphone's restart", {"audioRestart"},
         [](EngineFixture& g) { return g.engine->selectDevices(0, -1); }},
        {"the device lists", {"devices"},
         [](EngineFixture& g) { return asVoid(g.engine->readDevices()); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EngineFixture g;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(waitFor(asVoid(g.engine->readDevices())));
        ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true)));
        ASSERT_TRUE(g.core.systemAudioRunning());
        HeldDeviceCalls hold(g.core, row.held);
        const QFuture<void> queued = row.queued(g);
        ASSERT_TRUE(hold.waitHeld());
        g.core.clearCalls();
        const QFuture<void> off = g.engine->setSystemAudio(false);
        EXPECT_FALSE(g.core.systemAudioRunning()) << "system sound still reaches the programme";
        EXPECT_EQ(g.core.callsOf({"silenceSystemAudio", "systemAudio"}), QStringList{"silenceSystemAudio"});
        EXPECT_EQ(hold.onUiThread(), QStringList());
        EXPECT_FALSE(off.isFinished());
        hold.release();
        ASSERT_TRUE(waitFor(queued));
        ASSERT_TRUE(waitFor(off));
        EXPECT_EQ(g.core.callsOf({"silenceSystemAudio", "systemAudio"}),
                  (QStringList{"silenceSystemAudio", "systemAudio 0"}))
            << "the rest of the off follows in turn";
        EXPECT_FALSE(g.engine->systemAudio());
    }
}

// The sound server does not answer a device reading: the lists the operator chooses from, the
// stored choice, the microphone the core records and its status stay as they were, whatever asked;
// once it answers, the lists are the server's.
TEST(DeviceWork, AnUnansweredReadingLeavesTheListsTheChoiceAndTheDeviceAsTheyWere) {
    using Act = std::function<QFuture<void>(EngineFixture&)>;
    const struct {
        const char* what;
        int capDev;  // the stored choice: the USB microphone, or the system default
        Act act;
        int restarts;  // audio restarts asked of the core
    } table[] = {
        {"the device lists read", 1, [](EngineFixture& g) { return asVoid(g.engine->readDevices()); }, 0},
        {"an output chosen from the lists read before", 1,
         [](EngineFixture& g) { return g.engine->selectDevices(1, 0); }, 1},
        // Retry waits for an answered reading of the stored choice before it opens anything.
        {"Retry", 1, [](EngineFixture& g) { return g.engine->retryAudio(); }, 0},
        {"a route check that would restart the audio", 1,
         [](EngineFixture& g) {
             g.core.audioRunningAnswer = false;
             return g.engine->lifecycle().tickAudioRoute();
         },
         0},
        {"a route check that would follow the default microphone", -1,
         [](EngineFixture& g) {
             g.core.microphoneFollowAnswer = 1;
             return g.engine->lifecycle().tickAudioRoute();
         },
         0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EngineFixture g;
        g.core.setCaptureDevices({"Built-in microphone", "USB microphone"});
        g.core.setPlaybackDevices({"Speakers"});
        g.settings.update([&](AppSettings& s) { s.capDev = row.capDev; });
        DeviceChoice::storeName(true, row.capDev < 0 ? QString() : QStringLiteral("USB microphone"));
        g.core.captureDeviceNameAnswer = QStringLiteral("USB microphone");
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(waitFor(asVoid(g.engine->readDevices())));
        const QStringList signature = g.engine->lifecycle().captureSignature();

        g.core.serverAnswers = false;
        g.core.setCaptureDevices({"Built-in microphone", "USB microphone", "Headset microphone"});
        g.core.captureDeviceNameAnswer = QStringLiteral("Built-in microphone");
        g.core.audioErrorAnswer = QStringLiteral("Microphone unavailable (no input device)");
        g.core.clearCalls();
        for (int check = 0; check < 2; ++check) ASSERT_TRUE(waitFor(row.act(g)));
        drainEvents();
        EXPECT_EQ(g.core.countOf("audioRestart"), 2 * row.restarts);
        for (const QString& call : g.core.callsOf({"selectDeviceId 1"})) {
            EXPECT_EQ(call, QStringLiteral("selectDeviceId 1 in.USB microphone")) << "the microphone chosen again";
        }
        EXPECT_EQ(DeviceChoice::storedName(true), row.capDev < 0 ? QString() : QStringLiteral("USB microphone"));
        EXPECT_EQ(g.settings.capDev, row.capDev);
        EXPECT_EQ(g.engine->captureDeviceName(), QStringLiteral("USB microphone"));
        EXPECT_EQ(g.engine->audioError(), QString()) << "a device blamed for the server's silence";
        EXPECT_EQ(g.engine->lifecycle().captureSignature(), signature);
        EXPECT_FALSE(g.engine->consumeAudioRouteChangeNotice()) << "a change told that nobody saw";
        const QFuture<AudioControls::DeviceLists> stale = g.engine->readDevices();
        ASSERT_TRUE(waitFor(asVoid(stale)));
        EXPECT_FALSE(stale.result().answered);
        EXPECT_EQ(stale.result().capture.size(), 2) << "the lists read before stay";

        g.core.serverAnswers = true;
        const QFuture<AudioControls::DeviceLists> fresh = g.engine->readDevices();
        ASSERT_TRUE(waitFor(asVoid(fresh)));
        EXPECT_TRUE(fresh.result().answered);
        EXPECT_EQ(fresh.result().capture.size(), 3) << "the server's lists once it answers";
    }
}

// The operator's latest wish (device audio on or off, the microphone, the output) wins over a
// route check planned before it was carried out, whichever waits on the server first.
TEST(DeviceWork, TheOperatorsLatestWishWinsOverAnEarlierPlan) {
    using Wish = std::function<QFuture<void>(EngineFixture&)>;
    using Check = std::function<void(EngineFixture&)>;
    const auto systemAudioStays = [](bool on) {
        return [on](EngineFixture& g) {
            EXPECT_EQ(g.engine->systemAudio(), on);
            EXPECT_EQ(g.core.callsOf({"systemAudio"}).value(g.core.countOf("systemAudio") - 1),
                      QStringLiteral("systemAudio %1").arg(on ? 1 : 0));
            EXPECT_FALSE(g.engine->audio().systemAudioToResume());
        };
    };
    const auto selected = [](bool capture, const char* name) {
        return [=](EngineFixture& g) {
            const QString prefix = QStringLiteral("selectDeviceId %1").arg(capture ? 1 : 0);
            const QStringList calls = g.core.callsOf({prefix});
            ASSERT_FALSE(calls.isEmpty());
            const QString id = *name ? RecordingCore::idOf(capture, QString::fromUtf8(name)) : QString();
            EXPECT_EQ(calls.last(), QStringLiteral("%1 %2").arg(prefix, id));
            EXPECT_EQ(DeviceChoice::storedName(capture), QString::fromUtf8(name));
        };
    };
    const Check systemAudioOn = [](EngineFixture& g) { ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true))); };
    const Check audioDown = [](EngineFixture& g) { g.core.audioRunningAnswer = false; };
    const struct {
        const char* what;
        Check setUp;
        QStringList held;
        bool checkFirst;  // the check's work waits first, the wish after it; else the other way
        Wish wish;
        Check expect;
    } table[] = {
        {"device audio off waits, a check plans meanwhile", systemAudioOn, {"systemAudio"}, false,
         [](EngineFixture& g) { return g.engine->setSystemAudio(false); }, systemAudioStays(false)},
        {"device audio on waits, a check plans meanwhile", {}, {"systemAudio"}, false,
         [](EngineFixture& g) { return g.engine->setSystemAudio(true); }, systemAudioStays(true)},
        {"device audio off while the check follows the default output", systemAudioOn, {"systemAudioFollowDefault"},
         true, [](EngineFixture& g) { return g.engine->setSystemAudio(false); }, systemAudioStays(false)},
        {"device audio off while the check stops a lost capture",
         [](EngineFixture& g) {
             ASSERT_TRUE(waitFor(g.engine->setSystemAudio(true)));
             g.core.systemAudioLostAnswer = true;
         },
         {"systemAudio"}, true, [](EngineFixture& g) { return g.engine->setSystemAudio(false); },
         systemAudioStays(false)},
        {"device audio on while the check restarts the audio", audioDown, {"audioRestart"}, true,
         [](EngineFixture& g) { return g.engine->setSystemAudio(true); }, systemAudioStays(true)},
        {"a microphone chosen while the check restarts the audio", audioDown, {"audioRestart"}, true,
         [](EngineFixture& g) { return g.engine->selectDevices(1, -1); }, selected(true, "USB microphone")},
        {"an output chosen while the check restarts the audio", audioDown, {"audioRestart"}, true,
         [](EngineFixture& g) { return g.engine->selectDevices(-1, 1); }, selected(false, "Headset")},
        {"a microphone chosen waits, a check plans meanwhile", audioDown, {"audioRestart"}, false,
         [](EngineFixture& g) { return g.engine->selectDevices(1, -1); }, selected(true, "USB microphone")},
        {"the system default microphone chosen waits, a check plans meanwhile",
         [](EngineFixture& g) {
             g.settings.update([](AppSettings& s) { s.capDev = 1; });
             ASSERT_TRUE(waitFor(g.engine->selectDevices(1, -1)));
             g.core.audioRunningAnswer = false;
         },
         {"audioRestart"}, false,
         [](EngineFixture& g) {
             g.settings.update([](AppSettings& s) { s.capDev = -1; });
             return g.engine->selectDevices(-1, -1);
         },
         selected(true, "")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        EngineFixture g;
        g.core.setCaptureDevices({"Built-in microphone", "USB microphone"});
        g.core.setPlaybackDevices({"Speakers", "Headset"});
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(waitFor(asVoid(g.engine->readDevices())));
        if (row.setUp) row.setUp(g);
        EngineLifecycle& life = g.engine->lifecycle();
        QFuture<void> check;
        QFuture<void> wish;
        {
            HeldDeviceCalls hold(g.core, row.held);
            if (row.checkFirst) {
                check = life.tickAudioRoute();
                ASSERT_TRUE(hold.waitHeld());
                wish = row.wish(g);
            } else {
                wish = row.wish(g);
                ASSERT_TRUE(hold.waitHeld());
                const int plans = life.routePlans();
                check = life.tickAudioRoute();
                QDeadlineTimer deadline(kHangMs);
                while (life.routePlans() == plans && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                ASSERT_GT(life.routePlans(), plans) << "the check did not plan while the wish waited";
            }
            g.core.audioRunningAnswer = true;
            g.core.systemAudioLostAnswer = false;
        }  // the server answers
        ASSERT_TRUE(waitFor(wish));
        ASSERT_TRUE(waitFor(check));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(waitFor(life.tickAudioRoute()));
        drainEvents();
        row.expect(g);
    }
}

}  // namespace
