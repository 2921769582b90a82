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
         [](EngineFixture& g) { return g.engine->selectDevices(-1, -1); }, "selectDevice"},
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

    // The oldest outstanding call counts, whichever ends first.
    ManualClock clock;
    DeviceCallWatch watch(clock);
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
    EXPECT_FALSE(watch.silent()) << "the call that waited long has answered";
    clock.advance(2000);
    EXPECT_TRUE(watch.silent());
    second.reset();
    EXPECT_FALSE(watch.silent());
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

    hold.release();
    ASSERT_TRUE(waitFor(on));
    g.clock.advance(EngineLifecycle::kPollIntervalMs);
    drainEvents();
    EXPECT_FALSE(g.engine->soundServerSilent());
    EXPECT_EQ(lines("engine: the sound server answers again"), 1);
    EXPECT_TRUE(g.engine->systemAudio());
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
    const auto selected = [](bool capture, int index, const char* name) {
        return [=](EngineFixture& g) {
            const QString prefix = QStringLiteral("selectDevice %1").arg(capture ? 1 : 0);
            const QStringList calls = g.core.callsOf({prefix});
            ASSERT_FALSE(calls.isEmpty());
            EXPECT_EQ(calls.last(), QStringLiteral("%1 %2").arg(prefix).arg(index));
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
         [](EngineFixture& g) { return g.engine->selectDevices(1, -1); }, selected(true, 1, "USB microphone")},
        {"an output chosen while the check restarts the audio", audioDown, {"audioRestart"}, true,
         [](EngineFixture& g) { return g.engine->selectDevices(-1, 1); }, selected(false, 1, "Headset")},
        {"a microphone chosen waits, a check plans meanwhile", audioDown, {"selectDevice"}, false,
         [](EngineFixture& g) { return g.engine->selectDevices(1, -1); }, selected(true, 1, "USB microphone")},
        {"the system default microphone chosen waits, a check plans meanwhile",
         [](EngineFixture& g) {
             g.settings.update([](AppSettings& s) { s.capDev = 1; });
             ASSERT_TRUE(waitFor(g.engine->selectDevices(1, -1)));
             g.core.audioRunningAnswer = false;
         },
         {"selectDevice"}, false,
         [](EngineFixture& g) {
             g.settings.update([](AppSettings& s) { s.capDev = -1; });
             return g.engine->selectDevices(-1, -1);
         },
         selected(true, -1, "")},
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
