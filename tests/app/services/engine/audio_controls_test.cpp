/*
 * Drives the engine's audio controls against a core that records its calls and gives canned
 * answers, then compares what the engine reports with what the core was told. The fixture tests
 * start a fresh engine in SetUp; a test sets the core's answers, acts, and reads the call log,
 * clearing it where earlier calls would blur the result. Device operations return futures, so
 * waitFor must finish before their effects are checked. The DeviceChoice test needs no engine and
 * checks the index and name lookup alone.
 */
#include "services/engine/audio_controls.h"

#include "engine_fixture.h"
#include "services/engine/device_choice.h"

namespace {

class AudioControlsTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an engine that
    // did not start.
    void SetUp() override { ASSERT_TRUE(f.start()); }

    EngineFixture f;
};

// Bus 0 is the microphone, so muting that bus, setMicMuted and the mode are three ways into one
// state: each row expects muted exactly when the mode is off.
TEST_F(AudioControlsTest, MicrophoneMuteAndModeNeverDisagree) {
    using Step = std::function<void(Engine&)>;
    const struct {
        const char* what;
        QList<Step> steps;
        bool muted;
        MicMode mode;
    } table[] = {
        {"muted", {[](Engine& e) { e.setMicMuted(true); }}, true, MicMode::off},
        {"muted, then bus 0 unmuted", {[](Engine& e) { e.setMicMuted(true); }, [](Engine& e) { e.setMute(0, false); }},
         false, MicMode::always},
        {"muted, then turned on by mode",
         {[](Engine& e) { e.setMicMuted(true); }, [](Engine& e) { e.setMicMode(MicMode::always); }}, false,
         MicMode::always},
        {"mode off", {[](Engine& e) { e.setMicMode(MicMode::off); }}, true, MicMode::off},
        {"bus 0 muted", {[](Engine& e) { e.setMute(0, true); }}, true, MicMode::off},
        {"another bus muted", {[](Engine& e) { e.setMute(1, true); }}, false, MicMode::always},
    };
    for (const auto& row : table) {
        // The rows share one engine, so each begins unmuted, and the log is cleared after that so
        // the reset's own calls are not counted.
        f.engine->setMicMuted(false);
        f.core.clearCalls();
        for (const Step& step : row.steps) step(*f.engine);
        EXPECT_EQ(f.engine->micMuted(), row.muted) << row.what;
        EXPECT_EQ(f.engine->micMode(), row.mode) << row.what;
        const QStringList mic = f.core.callsOf({"busMute 0", "setMicMode"});
        // A row that sends neither call has no last() to compare. Otherwise the final call counts:
        // after mute then unmute of bus 0 the core must end at "busMute 0 0".
        if (!mic.isEmpty()) {
            EXPECT_EQ(f.core.callsOf({"busMute 0"}).last(), QStringLiteral("busMute 0 %1").arg(row.muted ? 1 : 0)) << row.what;
            EXPECT_EQ(f.core.callsOf({"setMicMode"}).last(),
                      QStringLiteral("setMicMode %1").arg(row.mode == MicMode::off ? "off" : "always"))
                << row.what;
        }
    }
    // Buses 1, 2 and 3 are system, music and media; muting all of them must leave the microphone
    // open.
    f.engine->setMute(1, true);
    f.engine->setMute(2, true);
    f.engine->setMute(3, true);
    EXPECT_TRUE(f.engine->systemMuted() && f.engine->musicMuted() && f.engine->mediaMuted());
    EXPECT_FALSE(f.engine->micMuted());
}

TEST_F(AudioControlsTest, TheMusicBedPlaysPausesAndStops) {
    // A load the core refuses comes back as an error text, and the deck stays stopped with no path
    // kept.
    f.core.musicLoadAnswer = -2;
    EXPECT_EQ(f.engine->playMusic("/music/notes.txt"), QStringLiteral("Cannot play that file (MP3, WAV or FLAC only)."));
    EXPECT_EQ(f.engine->musicState(), DeckState::stopped);
    EXPECT_FALSE(f.engine->musicPath());

    f.core.musicLoadAnswer = 0;
    f.core.clearCalls();
    // playMusic returns an optional error, so false here means the file was accepted.
    EXPECT_FALSE(f.engine->playMusic("/music/bed.flac"));
    EXPECT_EQ(f.engine->musicPath(), "/music/bed.flac");
    EXPECT_EQ(f.engine->musicState(), DeckState::playing);
    f.engine->toggleMusic();
    EXPECT_EQ(f.engine->musicState(), DeckState::paused);
    f.engine->toggleMusic();
    EXPECT_EQ(f.engine->musicState(), DeckState::playing);
    f.engine->stopMusic();
    EXPECT_EQ(f.engine->musicState(), DeckState::stopped);
    EXPECT_FALSE(f.engine->musicPath());
    // Resuming from pause sends musicPlay again without a second musicLoad.
    EXPECT_EQ(f.core.callsOf({"musicLoad", "musicPlay", "musicPause", "musicStop"}),
              (QStringList{"musicLoad /music/bed.flac", "musicPlay", "musicPause", "musicPlay", "musicStop"}));
}

TEST_F(AudioControlsTest, SystemAudioCarriesTheCoreReasonWhenItCannotStart) {
    f.core.systemAudioAnswer = false;
    f.core.audioErrorAnswer = "No monitor source";
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(true)));
    EXPECT_FALSE(f.engine->systemAudio());
    EXPECT_EQ(f.engine->systemAudioError(), "No monitor source");

    f.core.systemAudioAnswer = true;
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(true)));
    EXPECT_TRUE(f.engine->systemAudio());
    EXPECT_FALSE(f.engine->systemAudioError());
    ASSERT_TRUE(waitFor(f.engine->setSystemAudio(false)));
    EXPECT_FALSE(f.engine->systemAudio());
    // The refused attempt is logged too, hence "systemAudio 1" twice before the 0.
    EXPECT_EQ(f.core.callsOf({"systemAudio"}), (QStringList{"systemAudio 1", "systemAudio 1", "systemAudio 0"}));
}

// Index -1 outranks a stored name, even one that is in the list. Otherwise a stored name decides:
// index 2 with "USB mic" resolves to 1, where that name now sits. The index counts only when the
// name is empty and it lies inside the list.
TEST(DeviceChoice, AStoredNameWinsOverAStaleIndex) {
    const QList<AudioDevice> devices{{0, "Headset", "h"}, {1, "USB mic", "u"}, {2, "Built-in", "b"}};
    const struct {
        int index;
        const char* name;
        int expected;
    } table[] = {
        {-1, "USB mic", -1},  // the system default stays the default
        {2, "USB mic", 1},    // the device moved
        {1, "Gone", -1},      // the chosen device is not there: the system default
        {1, "", 1},           // no name stored (older profile): the index
        {7, "", -1},          // an index outside the list
    };
    for (const auto& row : table) {
        EXPECT_EQ(DeviceChoice::resolve(devices, row.index, row.name), row.expected) << row.index << row.name;
    }
}

TEST_F(AudioControlsTest, ChosenDevicesAreFoundByNameAfterAHotPlug) {
    f.core.setCaptureDevices({"USB mic", "Built-in"});
    const QFuture<AudioControls::DeviceLists> lists = f.engine->readDevices();
    ASSERT_TRUE(waitFor(lists));
    ASSERT_EQ(lists.result().capture.size(), 2);
    f.settings.update([](AppSettings& s) { s.capDev = 1; });
    f.core.clearCalls();
    ASSERT_TRUE(waitFor(f.engine->selectDevices(1, -1)));
    // The first number is 1 for capture and 0 for playback. An empty id stands for the system
    // default, which is why the second entry ends in a space.
    EXPECT_EQ(f.core.callsOf({"selectDeviceId", "audioRestart"}),
              (QStringList{"selectDeviceId 1 in.Built-in", "selectDeviceId 0 ", "audioRestart"}));
    EXPECT_EQ(f.engine->lifecycle().captureSignature(), (QStringList{"USB mic", "Built-in"}));

    // A headset plugged in first: the stored index 1 now names the USB microphone.
    f.core.setCaptureDevices({"Headset", "USB mic", "Built-in"});
    f.core.clearCalls();
    ASSERT_TRUE(waitFor(f.engine->retryAudio()));
    // The stored name still leads to Built-in, now at index 2; going by index 1 would have chosen
    // the USB microphone.
    EXPECT_EQ(f.core.callsOf({"selectDeviceId 1", "audioRestart"}),
              (QStringList{"selectDeviceId 1 in.Built-in", "audioRestart"}));
}

TEST_F(AudioControlsTest, RetryStartsALateCoreWithTheSameSetUpAsInit) {
    // A second fixture is needed because the core of f has already been started by SetUp.
    EngineFixture g;
    g.core.initAnswer = false;
    ASSERT_TRUE(g.start());
    ASSERT_FALSE(g.engine->ready());
    const QFuture<AudioControls::DeviceLists> lists = g.engine->readDevices();
    ASSERT_TRUE(waitFor(lists));
    EXPECT_TRUE(lists.result().capture.isEmpty());
    EXPECT_FALSE(g.engine->hasMicrophone());

    g.core.initAnswer = true;
    // Drops the failed first init from the log, so that calls.first() below is the retry's own
    // init.
    g.core.clearCalls();
    ASSERT_TRUE(waitFor(g.engine->retryAudio()));
    g.settle();
    EXPECT_TRUE(g.engine->ready());
    EXPECT_TRUE(g.engine->hasMicrophone());
    const QStringList calls = g.core.calls();
    EXPECT_EQ(calls.first(), "init 1280 720 30");
    EXPECT_TRUE(calls.contains("setMicMode always"));
    EXPECT_TRUE(calls.contains("setDucking 0.15 120 700"));
    // The late start must also rebuild the picture side: one sourceCreate for each studio source,
    // and the programme set once.
    EXPECT_EQ(g.core.countOf("sourceCreate"), g.studio->sources().size());
    EXPECT_EQ(g.core.callsOf({"programSet"}).size(), 1);

    // A running core only restarts its audio.
    g.core.clearCalls();
    ASSERT_TRUE(waitFor(g.engine->retryAudio()));
    EXPECT_EQ(g.core.countOf("init"), 0);
    EXPECT_EQ(g.core.countOf("audioRestart"), 1);
}

TEST_F(AudioControlsTest, MetersReadEveryBusTheDuckingAndTheGate) {
    // The first four levels are buses 0 to 3 and the master is the seventh, 0.7. The 0.9 entries
    // between them match no expected value, so a read from the wrong slot shows up.
    f.core.levels = {0.1, 0.2, 0.3, 0.4, 0.9, 0.9, 0.7};
    f.core.duckAnswer = 0.6;
    f.core.gateOpenAnswer = false;
    Meters& meters = f.engine->meters();
    meters.refresh();
    EXPECT_DOUBLE_EQ(meters.mic, 0.1);
    EXPECT_DOUBLE_EQ(meters.system, 0.2);
    EXPECT_DOUBLE_EQ(meters.music, 0.3);
    EXPECT_DOUBLE_EQ(meters.media, 0.4);
    EXPECT_DOUBLE_EQ(meters.master, 0.7);
    EXPECT_DOUBLE_EQ(meters.duck, 0.6);
    EXPECT_FALSE(meters.gateOpen);
}

}  // namespace
