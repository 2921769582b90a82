#include "screens/studio/audio_rules.h"

#include <gtest/gtest.h>

using namespace studio;

TEST(AudioRules, MicrophonePill) {
    struct Case {
        bool gateOn;
        bool gateOpen;
        MicMode mode;
        bool hasMic;
        MicPill want;
    };
    for (const Case& c : {Case{true, false, MicMode::always, true, MicPill::gate},
                          Case{true, true, MicMode::always, true, MicPill::live},
                          Case{false, false, MicMode::always, true, MicPill::live},
                          Case{true, false, MicMode::off, true, MicPill::none},
                          Case{false, true, MicMode::off, true, MicPill::none},
                          Case{false, true, MicMode::always, false, MicPill::none},
                          Case{true, false, MicMode::always, false, MicPill::gate}}) {
        EXPECT_EQ(micPill(c.gateOn, c.gateOpen, c.mode, c.hasMic), c.want)
            << c.gateOn << c.gateOpen << int(c.mode) << c.hasMic;
    }
}

TEST(AudioRules, MutedFaderLook) {
    const FaderLook muted = faderLook(QStringLiteral("mic"), true);
    EXPECT_EQ(muted.icon, QStringLiteral("volume_off"));
    EXPECT_EQ(muted.tooltip, QStringLiteral("Unmute"));
    EXPECT_TRUE(muted.danger);
    EXPECT_TRUE(muted.faintLabel);
    const FaderLook open = faderLook(QStringLiteral("mic"), false);
    EXPECT_EQ(open.icon, QStringLiteral("mic"));
    EXPECT_EQ(open.tooltip, QStringLiteral("Mute"));
    EXPECT_FALSE(open.danger);
    EXPECT_FALSE(open.faintLabel);
}

TEST(AudioRules, FaderNotes) {
    EXPECT_EQ(deviceAudioNote(QStringLiteral("No monitor source"), true), QStringLiteral("No monitor source"));
    EXPECT_EQ(deviceAudioNote(std::nullopt, false),
              QStringLiteral("Captures everything your PC plays through the default output device."));
    EXPECT_EQ(deviceAudioNote(std::nullopt, true), std::nullopt);

    EXPECT_EQ(musicBedName(std::nullopt), std::nullopt);
    EXPECT_EQ(musicBedName(QStringLiteral("C:\\Music\\bed.mp3")), QStringLiteral("bed.mp3"));
    EXPECT_EQ(musicBedName(QStringLiteral("/home/op/Music/bed.flac")), QStringLiteral("bed.flac"));
    EXPECT_EQ(musicBedName(QStringLiteral("bed.wav")), QStringLiteral("bed.wav"));
}
