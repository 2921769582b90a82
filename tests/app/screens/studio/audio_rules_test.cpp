/*
 * Checks the rules behind the audio controls by calling free functions with plain values, so no
 * engine, core or widget takes part. Two of the tests walk a table of inputs whose rows together
 * fix which condition wins when several hold at once. The texts depend on the language held by the
 * shared AppLocale instance. A test that switches it to French sets it back to English before
 * comparing, because other tests here expect English texts without choosing a language themselves.
 */
#include "screens/studio/audio_rules.h"
#include "ui/text/app_locale.h"

#include <gtest/gtest.h>

using namespace studio;

// The rows fix an order of precedence. A silent sound server gives no pill, even where the gate
// pill would otherwise show. Mode off also gives none, whatever the gate does. A gate that is on
// but closed gives the gate pill even without a microphone, and only after that does a missing
// microphone give none. With the gate off, gateOpen is ignored: false, false, always, true is
// still live.
TEST(AudioRules, MicrophonePill) {
    struct Case {
        bool gateOn;
        bool gateOpen;
        MicMode mode;
        bool hasMic;
        MicPill want;
        // Defaults to false so that the first seven rows can leave it out; only the last three set
        // it.
        bool serverSilent = false;
    };
    for (const Case& c : {Case{true, false, MicMode::always, true, MicPill::gate},
                          Case{true, true, MicMode::always, true, MicPill::live},
                          Case{false, false, MicMode::always, true, MicPill::live},
                          Case{true, false, MicMode::off, true, MicPill::none},
                          Case{false, true, MicMode::off, true, MicPill::none},
                          Case{false, true, MicMode::always, false, MicPill::none},
                          Case{true, false, MicMode::always, false, MicPill::gate},
                          // The sound server does not answer: the open microphone captures nothing.
                          Case{false, true, MicMode::always, true, MicPill::none, true},
                          Case{true, true, MicMode::always, true, MicPill::none, true},
                          Case{true, false, MicMode::always, true, MicPill::none, true}}) {
        // A failed EXPECT does not end the loop, so the streamed inputs are what tells the failing
        // row apart.
        EXPECT_EQ(micPill(c.gateOn, c.gateOpen, c.mode, c.hasMic, c.serverSilent), c.want)
            << c.gateOn << c.gateOpen << int(c.mode) << c.hasMic << c.serverSilent;
    }
}

// The icon passed in comes back only while the fader is open; muting replaces it. The tooltip
// names what a click will do, not the present state.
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
    // An error wins over the flag: with true and no error there would be no note at all, as the
    // last of these three checks shows.
    EXPECT_EQ(deviceAudioNote(QStringLiteral("No monitor source"), true), QStringLiteral("No monitor source"));
    EXPECT_EQ(deviceAudioNote(std::nullopt, false),
              QStringLiteral("Captures everything your PC plays through the default output device."));
    EXPECT_EQ(deviceAudioNote(std::nullopt, true), std::nullopt);

    EXPECT_EQ(musicBedName(std::nullopt), std::nullopt);
    // Backslashes must split the path on every platform, so cutting only at forward slashes would
    // return this whole string.
    EXPECT_EQ(musicBedName(QStringLiteral("C:\\Music\\bed.mp3")), QStringLiteral("bed.mp3"));
    EXPECT_EQ(musicBedName(QStringLiteral("/home/op/Music/bed.flac")), QStringLiteral("bed.flac"));
    EXPECT_EQ(musicBedName(QStringLiteral("bed.wav")), QStringLiteral("bed.wav"));
}

// The sound-device errors under "Device audio" and over the audio card, in both languages: the
// core's own labels and reasons are looked up, what the sound server wrote stays as written.
TEST(AudioRules, SoundDeviceErrorsInTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* core;
        const char* shown;
    };
    // The label and the reason in brackets are translated separately: in the "Connection
    // terminated" row the label turns French while the reason stays in English.
    const Case cases[] = {
        {"en", "System audio capture unavailable (no output device)",
         "System audio capture unavailable (no output device)"},
        {"fr", "System audio capture unavailable (no output device)",
         "Capture du son de l'appareil indisponible (aucune sortie audio)"},
        {"fr", "System audio capture unavailable (its output device was removed)",
         "Capture du son de l'appareil indisponible (sa sortie audio a été retirée)"},
        {"fr", "System audio capture failed to start (Connection terminated)",
         "La capture du son de l'appareil n'a pas pu démarrer (Connection terminated)"},
        {"fr", "Microphone unavailable (no input device)", "Micro indisponible (aucune entrée audio)"},
        {"fr", "Audio system could not be initialised", "Le système audio n'a pas pu être initialisé"},
        {"fr", "No monitor source", "No monitor source"},  // not the core's own: as written
    };
    for (const Case& c : cases) {
        AppLocale::instance().set(QString::fromUtf8(c.language));
        const QString shown = audioErrorText(QString::fromUtf8(c.core));
        // The same error must come out translated through the note as well, so both paths are read
        // while the row's language is set.
        const std::optional<QString> note = deviceAudioNote(QString::fromUtf8(c.core), true);
        AppLocale::instance().set(QStringLiteral("en"));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.language << " " << c.core;
        // Comparing the optional itself makes a missing note fail the check instead of being
        // dereferenced.
        EXPECT_EQ(note, QString::fromUtf8(c.shown)) << c.language << " " << c.core;
    }
}

// The warning over the audio card says when the sound server keeps the devices waiting, or when
// the programme's sound is not whole.
TEST(AudioRules, TheAudioWarningSaysWhenThereIsNoMixingOrNoMicrophone) {
    const QString silent = QStringLiteral("No sound is being mixed: the programme is silent.");
    const QString noMic = QStringLiteral("No microphone detected.");
    const QString micError = QStringLiteral("Microphone unavailable (no input device)");
    const QString noServer =
        QStringLiteral("The sound server does not answer. The studio goes on; the audio devices follow once it answers.");
    struct Case {
        bool ready;
        bool mixing;
        bool hasMicrophone;
        // Empty means that there is no error to report.
        QString error;
        bool serverSilent;
        std::optional<QString> want;
    };
    // The silent server comes first, then ready without mixing, then the missing microphone, which
    // shows the error if there is one and the general text otherwise. Mixing counts only once
    // ready is true: false, false, false with micError gives micError, while true, false, false
    // gives the silent text. An error alone, with a microphone present, raises no warning.
    const Case cases[] = {
        {true, true, true, {}, false, std::nullopt},
        {true, true, true, micError, false, std::nullopt},
        {true, true, false, {}, false, noMic},
        {true, true, false, micError, false, micError},
        {true, false, true, {}, false, silent},
        {true, false, false, micError, false, silent},
        {false, false, false, {}, false, noMic},
        {false, false, false, micError, false, micError},
        // What the core last said may be old while its sound server does not answer.
        {true, true, true, {}, true, noServer},
        {true, false, false, micError, true, noServer},
        {false, false, false, {}, true, noServer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioWarning(c.ready, c.mixing, c.hasMicrophone, c.error, c.serverSilent), c.want)
            << c.ready << c.mixing << c.hasMicrophone << c.serverSilent << " " << c.error.toStdString();
    }
    // Both French texts are fetched before the language goes back, so a failed check below cannot
    // leave French set for later tests.
    AppLocale::instance().set(QStringLiteral("fr"));
    const std::optional<QString> french = audioWarning(true, false, true, {}, false);
    const std::optional<QString> frenchServer = audioWarning(true, true, true, {}, true);
    AppLocale::instance().set(QStringLiteral("en"));
    EXPECT_EQ(french, QStringLiteral("Aucun son n'est mixé : le programme est muet."));
    EXPECT_EQ(frenchServer, QStringLiteral("Le serveur de son ne répond pas. Le studio continue ; les périphériques "
                                           "audio suivront dès qu'il répondra."));
}
