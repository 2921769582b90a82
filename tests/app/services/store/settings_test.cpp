#include "services/store/settings.h"

#include "services/store/preference_store.h"
#include "support/qt_test_app.h"
#include "support/preference_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <functional>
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
    // The keys on disk, sorted, read back independently of the store.
    static std::string keysIn(const QString& path) {
        EXPECT_TRUE(PreferenceStore::instance().sync());
        QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
        keys.sort();
        return keys.join(", ").toStdString();
    }
    PreferenceFolder dir_;
    QString path_;
};

// Another value than `v`, of its kind.
int other(int v) { return v + 1; }
bool other(bool v) { return !v; }
double other(double v) { return v + 0.5; }
QString other(const QString& v) { return v + "x"; }
ThemeMode other(ThemeMode v) { return v == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark; }
QVariant asStored(ThemeMode v) { return static_cast<int>(v); }
template <class T>
QVariant asStored(const T& v) { return QVariant::fromValue(v); }

// A setting by the field it is named after: its value, and a change of it to another value.
// The key is the field's name, as the settings table names it.
#define SETTING(field, value)                                                                 \
    {                                                                                         \
        #field, value, [](const AppSettings& a) { return asStored(a.field); },                \
            [](AppSettings& a) {                                                              \
                a.field = other(a.field);                                                     \
                return asStored(a.field);                                                     \
            }                                                                                 \
    }

TEST_F(SettingsTest, FreshStoreGivesTheDefaults) {
    AppSettings s;
    int notified = 0;
    QObject::connect(&s, &AppSettings::changed, [&] { ++notified; });
    s.load();
    EXPECT_EQ(notified, 1);
    struct Case {
        const char* key;
        QVariant value;
        std::function<QVariant(const AppSettings&)> read;
        std::function<QVariant(AppSettings&)> change;
    } defaults[] = {
        SETTING(preset, 1),          SETTING(customEnc, false),   SETTING(cw, 1280),
        SETTING(chh, 720),           SETTING(fps, 30),            SETTING(vkbps, 2500),
        SETTING(akbps, 128),         SETTING(keyint, 2),          SETTING(cbr, true),
        SETTING(hwenc, true),        SETTING(portrait, false),    SETTING(followCaps, true),
        SETTING(abr, true),          SETTING(reconnect, true),    SETTING(sendTitles, true),
        SETTING(duckLevel, 0.15),    SETTING(duckAttack, 120),    SETTING(duckRelease, 700),
        SETTING(micGain, 1.0),       SETTING(gateOn, false),      SETTING(gateThr, -45.0),
        SETTING(compOn, true),       SETTING(compThr, -18.0),     SETTING(compRatio, 3.0),
        SETTING(compMakeup, 4.0),    SETTING(musicGain, 0.8),     SETTING(systemGain, 1.0),
        SETTING(mediaGain, 1.0),     SETTING(crossfade, 1.5),     SETTING(micDelay, 0),
        SETTING(sysDelay, 0),        SETTING(mediaDelay, 0),      SETTING(monitorOn, false),
        SETTING(monitorVol, 0.8),    SETTING(monitorMic, false),  SETTING(capDev, -1),
        SETTING(pbDev, -1),          SETTING(schedPlayout, false), SETTING(imageHold, 8.0),
        SETTING(themeMode, 2),       SETTING(lang, "en"),         SETTING(keepScreenOn, true),
        SETTING(tourSeen, false),    SETTING(introSeen, false),   SETTING(recLive, false),
        SETTING(transition, 1),      SETTING(transitionMs, 400),  SETTING(safeArea, false),
        SETTING(confirmLive, true),  SETTING(startWithWindows, false),
    };
    ASSERT_EQ(std::size(defaults), 50u);
    ASSERT_EQ(AppSettings::keys().size(), 50);
    for (const Case& c : defaults) {
        EXPECT_EQ(c.read(s).toString(), c.value.toString()) << c.key;
        EXPECT_TRUE(AppSettings::keys().contains(c.key)) << c.key;
    }
    // An update that changes nothing writes nothing: the defaults are read, never copied in.
    s.update([](AppSettings&) {});
    EXPECT_EQ(keysIn(path_), "");
    // Each setting changed is written under its key, and it alone.
    QStringList written;
    for (const Case& c : defaults) {
        QVariant changed;
        s.update([&](AppSettings& a) { changed = c.change(a); });
        EXPECT_EQ(stored(c.key).toString(), changed.toString()) << c.key;
        written << c.key;
        written.sort();
        EXPECT_EQ(keysIn(path_), written.join(", ").toStdString()) << c.key;
    }
    AppSettings fresh;
    EXPECT_EQ(fresh.qualityPreset().label, "720p");
    EXPECT_EQ(fresh.outputWidth(), 1280);
    EXPECT_EQ(fresh.outputHeight(), 720);
    EXPECT_EQ(fresh.outputKbps(), 2500);
    EXPECT_EQ(fresh.themeMode, ThemeMode::dark);
}

#undef SETTING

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

// While it lives, the native preference store reads the user's file under `config` and the
// system-wide one under `xdg` ($XDG_CONFIG_DIRS), as it would in a home folder; it points the
// store back at `after` and puts both paths back when it ends.
class NativeFilesIn {
public:
    NativeFilesIn(const QString& config, const QString& xdg, QString after)
        : dirsBefore_(qgetenv("XDG_CONFIG_DIRS")), after_(std::move(after)),
          own_(config + "/" + QCoreApplication::organizationName() + "/" + QCoreApplication::applicationName() + ".conf"),
          systemWide_(xdg + "/" + QCoreApplication::organizationName() + "/" + QCoreApplication::applicationName() +
                      ".conf") {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg));
    }
    ~NativeFilesIn() {
        PreferenceStore::usePath(after_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        if (dirsBefore_.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", dirsBefore_);
    }
    NativeFilesIn(const NativeFilesIn&) = delete;
    NativeFilesIn& operator=(const NativeFilesIn&) = delete;

    const QString& own() const { return own_; }
    // Writes the system-wide file, set for every user.
    bool setSystemWide(const QByteArray& text) const {
        QDir().mkpath(QFileInfo(systemWide_).path());
        QFile file(systemWide_);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
    }

private:
    const QByteArray dirsBefore_;
    const QString after_;
    const QString own_;
    const QString systemWide_;
};

// What a system-wide file sets for every user (a language, a frame rate) is read, never copied
// into the user's file when the operator changes another setting: a later change of it still
// reaches that user. What the operator changes is written, a compiled default among it.
TEST_F(SettingsTest, SystemWideSettingsAreReadButOnlyWhatTheOperatorChangesIsWritten) {
    const NativeFilesIn native(dir_.filePath("config"), dir_.filePath("xdg"), path_);
    const auto ownKeys = [&] { return keysIn(native.own()); };
    // A start of the program with `systemWide` as the system-wide file.
    const auto startWith = [&](const char* systemWide, AppSettings& settings) {
        ASSERT_TRUE(native.setSystemWide(systemWide));
        PreferenceStore::useNative();
        ASSERT_EQ(PreferenceStore::instance().filePath(), native.own());
        settings.load();
    };

    AppSettings s;
    ASSERT_NO_FATAL_FAILURE(startWith("[General]\nlang=de\nfps=25\n", s));
    EXPECT_EQ(s.lang, "de");
    EXPECT_EQ(s.fps, 25);
    s.update([](AppSettings& a) { a.micGain = 2.0; });
    EXPECT_EQ(ownKeys(), "micGain");
    s.update([](AppSettings& a) { a.fps = 25; a.themeMode = ThemeMode::dark; });  // as they were
    EXPECT_EQ(ownKeys(), "micGain");

    // The system-wide file changes: the next start reads the new values.
    AppSettings next;
    ASSERT_NO_FATAL_FAILURE(startWith("[General]\nlang=fr\nfps=50\n", next));
    EXPECT_EQ(next.lang, "fr");
    EXPECT_EQ(next.fps, 50);
    EXPECT_DOUBLE_EQ(next.micGain, 2.0);

    // The operator's own choice is kept, even the compiled default, over the system-wide one.
    next.update([](AppSettings& a) { a.lang = "en"; });
    EXPECT_EQ(ownKeys(), "lang, micGain");
    AppSettings last;
    ASSERT_NO_FATAL_FAILURE(startWith("[General]\nlang=it\nfps=60\n", last));
    EXPECT_EQ(last.lang, "en");
    EXPECT_EQ(last.fps, 60);
}

}  // namespace
