// The settings page's decisions without widgets, and the throttle that stores slider drags.
#include "screens/studio/settings_model.h"
#include "screens/studio/settings_writer.h"
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "ui/text/app_locale.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace settings_page;

TEST(SettingsModel, SlidersStoreTheNearestStep) {
    struct Case {
        double value;
        int step;
        int want;
    } cases[] = {
        {437, 50, 450}, {425, 50, 450}, {424.9, 50, 400}, {100, 50, 100}, {2000, 50, 2000},
        {94, 10, 90},   {95, 10, 100},  {0, 10, 0},       {999.4, 10, 1000},
    };
    for (const Case& c : cases) EXPECT_EQ(roundToStep(c.value, c.step), c.want) << c.value << " step " << c.step;
}

// Spaces around the number are accepted. Signs, fractions and exponents are not, and neither is
// 99999999999, which does not fit in an int.
TEST(SettingsModel, NumberFieldsTakeOnlyWholeNumbersAboveZero) {
    EXPECT_EQ(parsePositiveWhole(QStringLiteral("1280")), 1280);
    EXPECT_EQ(parsePositiveWhole(QStringLiteral(" 720 ")), 720);
    for (const char* bad : {"0", "-5", "abc", "12.5", "", " ", "1e3", "99999999999"})
        EXPECT_EQ(parsePositiveWhole(QString::fromUtf8(bad)), std::nullopt) << bad;
}

// Two kinds of refusal are kept apart. Text that is no whole number above zero gives neither a
// value nor an error, while a number outside 16 to 4096 gives an error text. Rounding down to even
// comes first, so 4097 becomes 4096 and passes, and 15 becomes 14 and fails.
TEST(SettingsModel, CustomSizeIsEvenAndWithinWhatTheEncoderServes) {
    struct Case {
        const char* text;
        std::optional<int> want;
        bool error;
    } cases[] = {
        {"1279", 1278, false}, {"1280", 1280, false}, {"16", 16, false}, {"17", 16, false}, {"4096", 4096, false},
        {"4097", 4096, false},                                    // rounded down first, then inside the range
        {"1", std::nullopt, true}, {"15", std::nullopt, true}, {"4098", std::nullopt, true},
        {"0", std::nullopt, false}, {"-5", std::nullopt, false}, {"abc", std::nullopt, false},
        {"12.5", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const FieldValue v = customSide(QString::fromUtf8(c.text));
        EXPECT_EQ(v.value, c.want) << c.text;
        EXPECT_EQ(!v.error.isEmpty(), c.error) << c.text;
    }
    // The bitrate field works the same way for numbers out of range: 1 is too low and 90000 too
    // high, and neither gives a value.
    EXPECT_EQ(customKbps(QStringLiteral("2500")).value, 2500);
    EXPECT_EQ(customKbps(QStringLiteral("1")).value, std::nullopt);
    EXPECT_FALSE(customKbps(QStringLiteral("1")).error.isEmpty());
    EXPECT_EQ(customKbps(QStringLiteral("90000")).value, std::nullopt);
}

// Recording locks the encoder without counting as on air. A failed broadcast counts as neither, so
// the encoder is locked then only while a recording runs.
TEST(SettingsModel, EncoderLockAndOnAir) {
    struct Case {
        BroadcastState state;
        bool recording;
        bool locked, onAir;
    } cases[] = {
        {BroadcastState::idle, false, false, false},       {BroadcastState::idle, true, true, false},
        {BroadcastState::live, false, true, true},         {BroadcastState::connecting, false, true, true},
        {BroadcastState::reconnecting, false, true, true}, {BroadcastState::failed, false, false, false},
        {BroadcastState::failed, true, true, false},
    };
    for (const Case& c : cases) {
        const Locks l = locksFor(c.state, c.recording);
        EXPECT_EQ(l.encoderLocked, c.locked) << broadcastStateName(c.state).toStdString() << c.recording;
        EXPECT_EQ(l.onAir, c.onAir) << broadcastStateName(c.state).toStdString() << c.recording;
    }
}

TEST(SettingsModel, CappedByYourPlanConditions) {
    Channel panel;
    panel.id = 7;
    panel.encoding.height = 1080;
    panel.encoding.fps = 30;
    panel.encoding.videoKbps = 6000;
    // A copy with the same limits, so the manual flag alone makes the difference in the checks
    // below.
    Channel manual = panel;
    manual.manual = true;
    OutputEncoding e;
    e.width = 1920;
    e.height = 1080;
    e.fps = 30;
    e.kbps = 4500;

    // All three conditions are needed: a channel, one that is not manual, and the flag passed as
    // true. Taking away one at a time gives false each time.
    EXPECT_FALSE(cappedByPlan(std::nullopt, true));
    EXPECT_FALSE(cappedByPlan(manual, true));
    EXPECT_FALSE(cappedByPlan(panel, false));
    EXPECT_TRUE(cappedByPlan(panel, true));  // even when the plan allows more than is chosen

    EXPECT_EQ(sendingLine(e, std::nullopt, true), QStringLiteral("Sending 1920×1080 @ 30 fps, 4500 kbps."));
    EXPECT_EQ(sendingLine(e, panel, true),
              QStringLiteral("Sending 1920×1080 @ 30 fps, 4500 kbps — capped by your plan (1080p30 · 6000 kbps)."));

    // In French the sentence and its units change, but the limits in brackets keep "kbps". The
    // text is fetched first and the locale set back before the comparison, so English is in place
    // for whatever runs next.
    AppLocale::instance().set(QStringLiteral("fr"));
    const QString french = sendingLine(e, panel, true);
    AppLocale::instance().set(QStringLiteral("en"));
    EXPECT_EQ(french, QStringLiteral("Envoi en 1920×1080 à 30 i/s, 4500 kbit/s — plafonné par votre forfait (1080p30 · 6000 kbps)."));
}

// A store that is still undecided gives no note, just like the keyring, so the page makes no
// statement before the place is known.
TEST(SettingsModel, SecretsLocationIsSaidOnlyForThePrivateFile) {
    const QString english = QStringLiteral("Secrets are kept in a private file on this computer because no keyring was found.");
    struct Case {
        SecureStoreLocation location;
        QString want;
    } cases[] = {
        {SecureStoreLocation::privateFile, english},
        {SecureStoreLocation::keyring, QString()},
        {SecureStoreLocation::undecided, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(secretsLocationNote(c.location), c.want) << int(c.location);

    AppLocale::instance().set(QStringLiteral("fr"));
    const QString french = secretsLocationNote(SecureStoreLocation::privateFile);
    AppLocale::instance().set(QStringLiteral("en"));
    EXPECT_EQ(french, QString::fromUtf8("Les secrets sont conservés dans un fichier privé sur cet ordinateur, car aucun "
                                        "trousseau n'a été trouvé."));
}

TEST(SettingsModel, StillHoldAndDeviceShownValues) {
    // A stored hold that is not one of the choices shows the choice below it, not the nearest: 12
    // gives 8 although 15 is closer.
    EXPECT_EQ(shownImageHold(12), 8);
    EXPECT_EQ(shownImageHold(15), 15);
    EXPECT_EQ(shownImageHold(3), 3);
    EXPECT_EQ(shownImageHold(8.5), 8);
    // An index is shown only from 0 up to one less than the count; otherwise the result is -1. So
    // 5 of 3 gives -1, and so does 0 when there are no devices.
    EXPECT_EQ(shownDevice(5, 3), -1);
    EXPECT_EQ(shownDevice(2, 3), 2);
    EXPECT_EQ(shownDevice(-1, 3), -1);
    EXPECT_EQ(shownDevice(0, 0), -1);
}

// The engine's version is passed in both calls, but a dash replaces it while the flag is false. A
// preset index past the end gives an empty label.
TEST(SettingsModel, FooterAndPresetChips) {
    EXPECT_EQ(footerText(QStringLiteral("2.4.1"), true), QStringLiteral("Quillon · engine 2.4.1 · linux"));
    EXPECT_EQ(footerText(QStringLiteral("2.4.1"), false), QStringLiteral("Quillon · engine — · linux"));
    EXPECT_EQ(presetChipLabel(1), QStringLiteral("720p · 2500 kbps"));
    EXPECT_TRUE(presetChipLabel(9).isEmpty());
}

// Works on a real preference file in a folder of its own. The path is set before the load so that
// the settings come from that file.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        ASSERT_TRUE(waitFor(settings.load()));
    }
    // What a fresh load of the preference file holds.
    std::unique_ptr<AppSettings> reloaded() {
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        // A second settings object shares no fields with the one under test, so a value found here
        // has gone through the store and not just through memory.
        auto fresh = std::make_unique<AppSettings>();
        EXPECT_TRUE(waitFor(fresh->load()));
        return fresh;
    }

    // Declared before the settings, so it is destroyed after them.
    PreferenceFolder dir;
    AppSettings settings;
};

// The system is asked first, and its answer decides whether anything is stored. On a refusal both
// the object in memory and the file keep the old value, so the page never shows a setting that did
// not take effect.
TEST_F(SettingsStoreTest, StartAtLoginFailureStoresNothing) {
    bool asked = false;
    EXPECT_FALSE(changeStartAtLogin(settings, true, [&](bool on) {
        asked = on;
        return false;
    }));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(settings.startWithWindows);
    EXPECT_FALSE(reloaded()->startWithWindows);

    EXPECT_TRUE(changeStartAtLogin(settings, true, [](bool) { return true; }));
    EXPECT_TRUE(settings.startWithWindows);
    EXPECT_TRUE(reloaded()->startWithWindows);
}

// Follows a drag on a clock moved by hand. Memory and listeners get each value at once, while the
// file gets the first one and then the latest at the end of the interval.
TEST_F(SettingsStoreTest, SliderDragsNotifyAtOnceAndStoreAtMostOncePerInterval) {
    ManualClock clock;
    QSignalSpy notified(&settings, &AppSettings::changed);
    {
        SettingsWriter writer(settings, clock);
        writer.change([](AppSettings& s) { s.micDelay = 10; });
        EXPECT_EQ(reloaded()->micDelay, 10);  // the first change of a burst is stored at once
        // Nineteen more moves, from 20 to 200 in tens. With the first change that makes the 20
        // notifications expected below.
        for (int v = 20; v <= 200; v += 10) writer.change([v](AppSettings& s) { s.micDelay = v; });
        EXPECT_EQ(settings.micDelay, 200);
        EXPECT_GE(notified.count(), 20);      // every move reached the listeners
        EXPECT_EQ(reloaded()->micDelay, 10);   // but nothing more was written yet
        // One millisecond short of the interval, so the file must still hold the first value; the
        // next millisecond completes it.
        clock.advance(SettingsWriter::kIntervalMs - 1);
        EXPECT_EQ(reloaded()->micDelay, 10);
        clock.advance(1);
        EXPECT_EQ(reloaded()->micDelay, 200);  // the last value, once

        // The write just made starts a new interval, so this change waits, unlike the very first
        // one. The block then ends and destroys the writer before the clock moves again, so only
        // its destructor can have stored the 300.
        writer.change([](AppSettings& s) { s.micDelay = 300; });  // within the next interval
        EXPECT_EQ(reloaded()->micDelay, 200);
    }
    EXPECT_EQ(reloaded()->micDelay, 300);  // closing the page stores what was pending
}
