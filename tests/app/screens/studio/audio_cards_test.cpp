// The operator's audio controls reaching the engine: the microphone and output pickers, the
// headphone switches, and the audio card's mute buttons, gain sliders, "Retry" and device-audio
// switch. A running engine over the recording stand-in of the core, which keeps every call.
#include "screens/studio/audio_card.h"
#include "screens/studio/devices_card.h"
#include "screens/studio/fader.h"
#include "screens/studio/headphones_card.h"
#include "services/engine/device_call_watch.h"
#include "services/engine/device_choice.h"
#include "support/held_device_calls.h"
#include "tests/app/services/engine/engine_fixture.h"
#include "ui/kit/switch.h"
#include "ui/monitor_view/vu_meter.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace {

class AudioCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.core.setCaptureDevices({QStringLiteral("Built-in microphone"), QStringLiteral("USB desk microphone"),
                                  QStringLiteral("Headset microphone")});
        f.core.setPlaybackDevices({QStringLiteral("Speakers"), QStringLiteral("Headset")});
        services.settings = &f.settings;
        services.studio = f.studio.get();
        services.engine = f.engine.get();
        services.clock = &f.clock;
    }

    // Lets what the audio queue runs (device restarts and switches) finish and come back.
    void settled() {
        ASSERT_TRUE(f.engine->audio().queue().waitForIdle(kHangMs));
        drainEvents();
    }

    template <typename T>
    T* find(QWidget* root, const char* name) {
        T* w = root->findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    // Chooses the entry showing `text`, as a pick from the open list does.
    static void choose(QComboBox* picker, const QString& text) {
        const int at = picker->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        picker->setCurrentIndex(at);
        emit picker->activated(at);
    }

    EngineFixture f;
    AppServices services;
};

TEST_F(AudioCardsTest, TheChosenMicrophoneAndOutputReachTheirOwnSideOfTheEngine) {
    ASSERT_TRUE(f.start());
    settings_page::DevicesCard card(services);
    card.show();
    settled();  // the lists are read off the UI thread
    f.core.clearCalls();

    choose(find<QComboBox>(&card, "capture-device"), QStringLiteral("Headset microphone"));
    EXPECT_EQ(f.settings.capDev, 2);
    EXPECT_EQ(f.settings.pbDev, -1) << "the output stays on the system default";
    choose(find<QComboBox>(&card, "playback-device"), QStringLiteral("Speakers"));
    EXPECT_EQ(f.settings.capDev, 2);
    EXPECT_EQ(f.settings.pbDev, 0);
    settled();

    // Each choice is applied at once, the input to the capture side and the output to the playback
    // side, and the audio restarts on them.
    EXPECT_EQ(f.core.callsOf({"selectDeviceId"}),
              (QStringList{"selectDeviceId 1 in.Headset microphone", "selectDeviceId 0 ",
                           "selectDeviceId 1 in.Headset microphone", "selectDeviceId 0 out.Speakers"}));
    EXPECT_EQ(f.core.countOf("audioRestart"), 2);
    EXPECT_EQ(DeviceChoice::storedName(true), QStringLiteral("Headset microphone"));
    EXPECT_EQ(DeviceChoice::storedName(false), QStringLiteral("Speakers"));

    // Back to the system default microphone.
    choose(find<QComboBox>(&card, "capture-device"), QStringLiteral("System default"));
    EXPECT_EQ(f.settings.capDev, -1);
    settled();
    EXPECT_EQ(f.core.callsOf({"selectDeviceId"}).mid(4), (QStringList{"selectDeviceId 1 ", "selectDeviceId 0 out.Speakers"}));
}

// The card opened while the sound server does not answer says so, lists the microphones once it
// answers again, and a choice made then is stored.
TEST_F(AudioCardsTest, TheDevicesCardOpenedDuringAStallListsTheMicrophonesOnceTheServerAnswers) {
    ASSERT_TRUE(f.start());
    f.core.serverAnswers = false;
    settings_page::DevicesCard card(services);
    card.show();
    settled();
    auto* capture = find<QComboBox>(&card, "capture-device");
    EXPECT_EQ(capture->count(), 1) << "only the system default while nothing was listed";
    const auto hintShown = [&](const char* text) {
        for (QLabel* label : card.findChildren<QLabel*>()) {
            if (label->text() == QString::fromUtf8(text)) return true;
        }
        return false;
    };
    EXPECT_TRUE(hintShown("The sound server does not answer; the devices are listed once it answers."));
    EXPECT_FALSE(hintShown("Bluetooth or USB microphones appear here once connected."));

    // The server answers again: a route check's reading is answered and the card reads its lists.
    f.core.serverAnswers = true;
    for (int poll = 0; poll < 4 * EngineLifecycle::kRoutePollEvery && capture->count() < 4; ++poll) {
        f.clock.advance(EngineLifecycle::kPollIntervalMs);
        settled();
        QDeadlineTimer deadline(kHangMs);
        while (f.engine->lifecycle().routeCheckBusy() && !deadline.hasExpired()) drainEvents();
        settled();
    }
    ASSERT_EQ(capture->count(), 4) << "the microphones were not listed once the server answered";
    EXPECT_TRUE(hintShown("Bluetooth or USB microphones appear here once connected."));

    choose(capture, QStringLiteral("USB desk microphone"));
    settled();
    EXPECT_EQ(f.settings.capDev, 1);
    EXPECT_EQ(DeviceChoice::storedName(true), QStringLiteral("USB desk microphone"));
    EXPECT_EQ(f.core.callsOf({"selectDeviceId 1"}).value(0), QStringLiteral("selectDeviceId 1 in.USB desk microphone"));
}

TEST_F(AudioCardsTest, TheHeadphoneSwitchesTurnMonitoringAndTheOwnMicrophoneOnAndOff) {
    ASSERT_TRUE(f.start());
    studio::HeadphonesCard card(services);
    card.show();
    f.core.clearCalls();

    find<Switch>(&card, "monitor-switch")->click();
    EXPECT_TRUE(f.settings.monitorOn);
    ASSERT_FALSE(f.core.callsOf({"monitor"}).isEmpty());
    EXPECT_TRUE(f.core.callsOf({"monitor"}).last().startsWith(QStringLiteral("monitor 1 ")));
    auto* mic = find<Switch>(&card, "monitor-mic-switch");
    ASSERT_TRUE(mic->isVisible()) << "its details show once monitoring is on";
    const bool micBefore = f.settings.monitorMic;
    mic->click();
    EXPECT_EQ(f.settings.monitorMic, !micBefore);
    EXPECT_EQ(f.core.callsOf({"setMonitorMic"}).last(), QStringLiteral("setMonitorMic %1").arg(!micBefore ? 1 : 0));

    find<Switch>(&card, "monitor-switch")->click();
    EXPECT_FALSE(f.settings.monitorOn);
    EXPECT_TRUE(f.core.callsOf({"monitor"}).last().startsWith(QStringLiteral("monitor 0 ")));
}

TEST_F(AudioCardsTest, MuteButtonsAndGainSlidersReachTheirOwnBus) {
    ASSERT_TRUE(f.start());
    studio::AudioCard card(services);
    card.show();
    card.setExpanded(true);
    f.core.clearCalls();

    // Each fader's mute button mutes its own bus: 0 the microphone, 1 device audio, 2 the music
    // bed, 3 the video sound.
    const struct {
        const char* fader;
        int bus;
    } faders[] = {{"fader-mic", 0}, {"fader-system", 1}, {"fader-music", 2}, {"fader-media", 3}};
    for (const auto& c : faders) {
        SCOPED_TRACE(c.fader);
        auto* mute = find<QToolButton>(&card, (std::string(c.fader) + "-mute").c_str());
        ASSERT_TRUE(mute);
        f.core.clearCalls();
        mute->click();
        EXPECT_EQ(f.core.callsOf({"busMute"}), QStringList{QStringLiteral("busMute %1 1").arg(c.bus)});
        mute->click();
        EXPECT_EQ(f.core.callsOf({"busMute"}).last(), QStringLiteral("busMute %1 0").arg(c.bus));
    }

    // Half way along each slider: half of its range, stored and sent to the core.
    const struct {
        const char* fader;
        double AppSettings::*stored;
        const char* call;
        double expected;
    } gains[] = {{"fader-mic", &AppSettings::micGain, "setMicGain 1.5", 1.5},
                 {"fader-system", &AppSettings::systemGain, "busGain 1 1", 1.0},
                 {"fader-music", &AppSettings::musicGain, "busGain 2 1", 1.0},
                 {"fader-media", &AppSettings::mediaGain, "busGain 3 1", 1.0}};
    for (const auto& c : gains) {
        SCOPED_TRACE(c.fader);
        auto* fader = find<studio::Fader>(&card, c.fader);
        ASSERT_TRUE(fader);
        auto* slider = fader->findChild<GainSlider*>();
        ASSERT_TRUE(slider);
        slider->slider()->setValue(slider->slider()->minimum());
        f.core.clearCalls();
        slider->slider()->setValue((slider->slider()->minimum() + slider->slider()->maximum()) / 2);
        EXPECT_DOUBLE_EQ(f.settings.*(c.stored), c.expected);
        EXPECT_TRUE(f.core.calls().contains(QString::fromUtf8(c.call))) << f.core.calls().join(", ").toStdString();
    }
}

TEST_F(AudioCardsTest, RetryRestartsTheAudioAndTheWarningLeavesOnceAMicrophoneAnswers) {
    f.core.hasMicrophoneAnswer = false;
    ASSERT_TRUE(f.start());
    studio::AudioCard card(services);
    card.show();
    auto* warning = find<QWidget>(&card, "mic-warning");
    EXPECT_TRUE(warning->isVisible());

    f.core.hasMicrophoneAnswer = true;  // plugged in
    f.core.clearCalls();
    find<QPushButton>(&card, "mic-retry")->click();
    settled();
    EXPECT_EQ(f.core.countOf("audioRestart"), 1);
    EXPECT_FALSE(warning->isVisible());
}

// A device call the sound server leaves waiting past the bound: the card says so in plain words
// while the rest of it works, and the words go once the server answers.
TEST_F(AudioCardsTest, TheCardSaysWhenTheSoundServerDoesNotAnswer) {
    ASSERT_TRUE(f.start());
    studio::AudioCard card(services);
    card.show();
    card.setExpanded(true);
    auto* warning = find<QWidget>(&card, "mic-warning");
    EXPECT_FALSE(warning->isVisible());

    HeldDeviceCalls hold(f.core, {"systemAudio"});
    find<Switch>(&card, "system-audio-switch")->click();
    ASSERT_TRUE(hold.waitHeld());
    f.clock.advance(DeviceCallWatch::kSilentAfterMs);
    drainEvents();
    EXPECT_TRUE(warning->isVisible());
    const QString told =
        QStringLiteral("The sound server does not answer. The studio goes on; the audio devices follow once it answers.");
    bool shown = false;
    for (QLabel* label : warning->findChildren<QLabel*>()) shown = shown || label->text() == told;
    EXPECT_TRUE(shown);
    // The card still answers: the microphone mutes.
    find<QToolButton>(&card, "fader-mic-mute")->click();
    EXPECT_TRUE(f.engine->micMuted());

    // The notice goes with the next call the server answers: the route check's, whose reading
    // ends on the audio queue in its own time.
    hold.release();
    settled();
    QDeadlineTimer deadline(kHangMs);
    while (warning->isVisible() && !deadline.hasExpired()) {
        f.clock.advance(EngineLifecycle::kPollIntervalMs);
        settled();
        while (f.engine->lifecycle().routeCheckBusy() && !deadline.hasExpired()) drainEvents();
        settled();
    }
    EXPECT_FALSE(warning->isVisible());
    EXPECT_TRUE(f.engine->systemAudio());
}

TEST_F(AudioCardsTest, TheDeviceAudioSwitchTurnsSystemSoundOnAndOffInTheEngine) {
    ASSERT_TRUE(f.start());
    studio::AudioCard card(services);
    card.show();
    card.setExpanded(true);
    auto* sw = find<Switch>(&card, "system-audio-switch");
    ASSERT_TRUE(sw->isEnabled());
    ASSERT_FALSE(f.engine->systemAudio()) << "device audio starts off";
    f.core.clearCalls();
    // The switch's work runs on the audio queue; its result comes back to the UI thread.

    sw->click();
    settled();
    EXPECT_EQ(f.core.callsOf({"systemAudio"}), QStringList{QStringLiteral("systemAudio 1")});
    EXPECT_TRUE(f.engine->systemAudio());
    EXPECT_TRUE(sw->isChecked());
    sw->click();
    settled();
    EXPECT_EQ(f.core.callsOf({"systemAudio"}).last(), QStringLiteral("systemAudio 0"));
    EXPECT_FALSE(f.engine->systemAudio());

    // A refusal from the core leaves the switch off, with the reason under it.
    f.core.systemAudioAnswer = false;
    f.core.audioErrorAnswer = QStringLiteral("System audio capture unavailable (no output device)");
    sw->click();
    settled();
    EXPECT_EQ(f.core.callsOf({"systemAudio"}).last(), QStringLiteral("systemAudio 1"));
    EXPECT_FALSE(f.engine->systemAudio());
    EXPECT_FALSE(sw->isChecked());
    auto* note = find<QLabel>(&card, "fader-system-note");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->toolTip(), QStringLiteral("System audio capture unavailable (no output device)"));
}

}  // namespace
