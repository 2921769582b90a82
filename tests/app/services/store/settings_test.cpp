#include "services/store/settings.h"

#include "services/store/preference_store.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("prefs.ini");
        PreferenceStore::usePath(path_);
    }
    // What is on disk, read back independently of the store.
    QVariant stored(const QString& key) {
        PreferenceStore::instance().sync();
        return QSettings(path_, QSettings::IniFormat).value(key);
    }
    PreferenceFolder dir_;
    QString path_;
};

TEST_F(SettingsTest, FreshStoreGivesTheDefaults) {
    AppSettings s;
    int notified = 0;
    QObject::connect(&s, &AppSettings::changed, [&] { ++notified; });
    s.load();
    EXPECT_EQ(notified, 1);
    struct Case {
        const char* key;
        QVariant value;
    } defaults[] = {
        {"preset", 1},          {"customEnc", false},  {"cw", 1280},          {"chh", 720},
        {"fps", 30},            {"vkbps", 2500},       {"akbps", 128},        {"keyint", 2},
        {"cbr", true},          {"hwenc", true},       {"portrait", false},   {"followCaps", true},
        {"abr", true},          {"reconnect", true},   {"sendTitles", true},  {"duckLevel", 0.15},
        {"duckAttack", 120},    {"duckRelease", 700},  {"micGain", 1.0},      {"gateOn", false},
        {"gateThr", -45.0},     {"compOn", true},      {"compThr", -18.0},    {"compRatio", 3.0},
        {"compMakeup", 4.0},    {"musicGain", 0.8},    {"systemGain", 1.0},   {"mediaGain", 1.0},
        {"crossfade", 1.5},     {"micDelay", 0},       {"sysDelay", 0},       {"mediaDelay", 0},
        {"monitorOn", false},   {"monitorVol", 0.8},   {"monitorMic", false}, {"capDev", -1},
        {"pbDev", -1},          {"schedPlayout", false}, {"imageHold", 8.0},  {"themeMode", 2},
        {"lang", "en"},         {"keepScreenOn", true}, {"tourSeen", false},  {"introSeen", false},
        {"recLive", false},     {"transition", 1},     {"transitionMs", 400}, {"safeArea", false},
        {"confirmLive", true},  {"startWithWindows", false},
    };
    ASSERT_EQ(std::size(defaults), 50u);
    ASSERT_EQ(AppSettings::keys().size(), 50);
    // One update writes every key; what is written is the default.
    s.update([](AppSettings&) {});
    for (const Case& c : defaults) {
        const QVariant v = stored(c.key);
        ASSERT_TRUE(v.isValid()) << c.key;
        EXPECT_EQ(v.toString(), c.value.toString()) << c.key;
        EXPECT_TRUE(AppSettings::keys().contains(c.key)) << c.key;
    }
    EXPECT_EQ(s.qualityPreset().label, "720p");
    EXPECT_EQ(s.outputWidth(), 1280);
    EXPECT_EQ(s.outputHeight(), 720);
    EXPECT_EQ(s.outputKbps(), 2500);
    EXPECT_EQ(s.themeMode, ThemeMode::dark);
}

TEST_F(SettingsTest, StoredValuesLoadAndThemeAndPresetAreClamped) {
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const AppSettings&)> check;
    } cases[] = {
        {"themeMode", 7, [](const AppSettings& s) { return s.themeMode == ThemeMode::dark; }},
        {"themeMode", -3, [](const AppSettings& s) { return s.themeMode == ThemeMode::system; }},
        {"themeMode", 1, [](const AppSettings& s) { return s.themeMode == ThemeMode::light; }},
        {"preset", 9, [](const AppSettings& s) { return s.preset == 9 && s.qualityPreset().label == "360p"; }},
        {"preset", -4, [](const AppSettings& s) { return s.qualityPreset().label == "1080p"; }},
        {"micGain", 1.75, [](const AppSettings& s) { return s.micGain == 1.75; }},
        {"fps", 59.9, [](const AppSettings& s) { return s.fps == 59; }},
        {"fps", "fast", [](const AppSettings& s) { return s.fps == 30; }},
        {"lang", "fr-CA", [](const AppSettings& s) { return s.lang == "fr-CA"; }},
        {"hwenc", false, [](const AppSettings& s) { return !s.hwenc; }},
        {"hwenc", "maybe", [](const AppSettings& s) { return s.hwenc; }},
        {"capDev", 3, [](const AppSettings& s) { return s.capDev == 3; }},
    };
    for (const Case& c : cases) {
        {
            QSettings raw(path_, QSettings::IniFormat);
            raw.clear();
            raw.setValue(c.key, c.stored);
        }
        PreferenceStore::usePath(path_);
        AppSettings s;
        s.load();
        EXPECT_TRUE(c.check(s)) << c.key << " = " << c.stored.toString().toStdString();
    }
    // A clamped preset stays as it was stored.
    EXPECT_EQ(stored("capDev").toInt(), 3);
    {
        QSettings raw(path_, QSettings::IniFormat);
        raw.clear();
        raw.setValue("preset", 9);
    }
    PreferenceStore::usePath(path_);
    AppSettings s;
    s.load();
    s.update([](AppSettings& a) { a.micGain = 0.5; });
    EXPECT_EQ(stored("preset").toInt(), 9);
}

TEST_F(SettingsTest, DerivedOutputForPresetsAndOrientation) {
    struct Case {
        int preset;
        bool portrait;
        bool custom;
        int width;
        int height;
        int kbps;
    } cases[] = {
        {0, false, false, 1920, 1080, 4500}, {0, true, false, 1080, 1920, 4500},
        {1, false, false, 1280, 720, 2500},  {1, true, false, 720, 1280, 2500},
        {2, false, false, 854, 480, 1200},   {2, true, false, 480, 854, 1200},
        {3, false, false, 640, 360, 700},    {3, true, false, 360, 640, 700},
        {0, false, true, 1000, 500, 3300},   {0, true, true, 1000, 500, 3300},
    };
    AppSettings s;
    for (const Case& c : cases) {
        s.update([&](AppSettings& a) {
            a.preset = c.preset;
            a.portrait = c.portrait;
            a.customEnc = c.custom;
            a.cw = 1000;
            a.chh = 500;
            a.vkbps = 3300;
        });
        EXPECT_EQ(s.outputWidth(), c.width) << c.preset << c.portrait << c.custom;
        EXPECT_EQ(s.outputHeight(), c.height) << c.preset << c.portrait << c.custom;
        EXPECT_EQ(s.outputKbps(), c.kbps) << c.preset << c.portrait << c.custom;
    }
}

TEST_F(SettingsTest, UpdateBeforeLoadNotifiesButWritesNothingUntilLoaded) {
    AppSettings s;
    int notified = 0;
    QObject::connect(&s, &AppSettings::changed, [&] { ++notified; });
    s.update([](AppSettings& a) { a.micGain = 2.0; });
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(stored("micGain").isValid());

    s.load();  // nothing stored: the changed value stays
    EXPECT_DOUBLE_EQ(s.micGain, 2.0);
    s.update([](AppSettings& a) { a.lang = "fr"; });
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(stored("micGain").toDouble(), 2.0);
    EXPECT_EQ(stored("lang").toString(), "fr");

    // A new run reads back what was saved.
    PreferenceStore::usePath(path_);
    AppSettings again;
    again.load();
    EXPECT_DOUBLE_EQ(again.micGain, 2.0);
    EXPECT_EQ(again.lang, "fr");
}

}  // namespace
