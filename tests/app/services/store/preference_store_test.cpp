#include "services/store/preference_store.h"

#include "services/store/stored_data_backup.h"

#include "support/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("prefs.ini");
        PreferenceStore::usePath(path_);
    }
    void TearDown() override { PreferenceStore::usePath(dir_.filePath("after.ini")); }
    PreferenceStore& store() { return PreferenceStore::instance(); }
    QByteArray fileText() {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir_;
    QString path_;
};

// The file's lock held elsewhere (another instance, a slow network home folder) must not hold up
// the thread that changes a value, nor the events that thread goes on to handle.
TEST_F(PreferenceStoreTest, AHeldFileLockDoesNotHoldUpTheChangingThread) {
    QLockFile held(path_ + ".lock");
    ASSERT_TRUE(held.lock());

    store().setString("playlists_active", "loop-1");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(store().getString("playlists_active"), "loop-1");
    // Had the write run here, it would have waited the lock out and broken it as stale.
    EXPECT_TRUE(QFile::exists(path_ + ".lock"));
    EXPECT_FALSE(fileText().contains("loop-1"));

    held.unlock();
    store().sync();
    EXPECT_TRUE(fileText().contains("playlists_active=loop-1")) << fileText().toStdString();
}

TEST_F(PreferenceStoreTest, ChangesReachTheFileInTheOrderMade) {
    store().setString("a", "first");
    store().setNumber("group/n", 2.5);
    store().setBool("group/flag", true);
    store().setStringList("list", {"x", "y"});
    store().setStringList("one", {"only"});
    store().setString("a", "second");
    store().setString("//odd//key/", "normalised");
    store().setString("gone/child", "1");
    store().setString("gone", "2");
    store().remove("gone");
    store().setString("kept", "3");
    store().remove("kept/none");

    struct Case {
        const char* key;
        QVariant value;  // invalid: absent
    } cases[] = {
        {"a", "second"},
        {"group/n", 2.5},
        {"group/flag", true},
        {"list", QStringList{"x", "y"}},
        {"one", QStringList{"only"}},
        {"odd/key", "normalised"},
        {"gone", {}},
        {"gone/child", {}},
        {"kept", "3"},
    };
    auto check = [&](const char* when) {
        for (const Case& c : cases) {
            EXPECT_EQ(store().contains(c.key), c.value.isValid()) << when << ": " << c.key;
            if (!c.value.isValid()) continue;
            if (c.value.typeId() == QMetaType::QStringList)
                EXPECT_EQ(store().getStringList(c.key), c.value.toStringList()) << when << ": " << c.key;
            else
                EXPECT_EQ(store().getString(c.key), c.value.toString()) << when << ": " << c.key;
        }
    };
    check("in memory");

    // The store replaced: what it had pending is written first, and read back from the file.
    PreferenceStore::usePath(path_);
    check("after reload");
    QSettings raw(path_, QSettings::IniFormat);
    EXPECT_EQ(raw.value("a").toString(), "second");
    EXPECT_EQ(raw.value("group/n").toDouble(), 2.5);
    EXPECT_FALSE(raw.contains("gone/child"));
}

TEST_F(PreferenceStoreTest, ValuesChangedFromSeveralThreadsAreAllKept) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) store().setNumber(QStringLiteral("t%1/k%2").arg(t).arg(i), i);
        });
    for (std::thread& thread : threads) thread.join();
    PreferenceStore::usePath(path_);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; i += 37) EXPECT_EQ(store().getNumber(QStringLiteral("t%1/k%2").arg(t).arg(i)), i);
}

// The copies kept of a settings file, oldest first.
QStringList settingsFileCopies(const QString& path) {
    const QFileInfo file(path);
    QStringList paths;
    for (const QString& name : file.absoluteDir().entryList({file.fileName() + ".bad*"}, QDir::Files))
        paths.append(file.absoluteDir().filePath(name));
    return keptAsideCopiesOf(file.absoluteFilePath(), paths);
}

// A file the settings library cannot read whole is copied beside itself before the first write
// rewrites it from the part that could be read; a readable file is not.
TEST_F(PreferenceStoreTest, AnUnreadableFileIsCopiedBesideItselfBeforeItIsWritten) {
    const QByteArray damaged("[General]\nfps=30\ngarbage\x01 without an equals sign\n[studio\nstudio_v1={\"sources\n");
    const QString other = dir_.filePath("damaged.ini");
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    takeUnreadableStores();
    PreferenceStore::usePath(other);
    EXPECT_EQ(store().getNumber("fps"), 30.0);
    store().setString("after", "written");
    store().sync();
    const QStringList copies = settingsFileCopies(other);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    QFile rewritten(other);
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rewritten.readAll().contains("after=written"));
    EXPECT_EQ(takeUnreadableStores(), QStringList{"settings"});

    PreferenceStore::usePath(path_);
    store().setString("fine", "yes");
    store().sync();
    PreferenceStore::usePath(path_);
    EXPECT_TRUE(settingsFileCopies(path_).isEmpty());
    EXPECT_TRUE(takeUnreadableStores().isEmpty());
}

// Each start that finds the file damaged in a way the newest copy does not hold keeps a copy of
// its own (two starts may fall in the same second), and the file is written again, so the next
// start with nothing changed keeps none. Beyond ten, the oldest copies whose bytes another copy
// also holds go: here two damages in turn, so the copies of the first two starts go.
TEST_F(PreferenceStoreTest, EachNewDamageOfTheFileIsCopiedOnceAndTheNewestTenStay) {
    const QString other = dir_.filePath("damaged.ini");
    const auto parity = [](int start) { return start % 2 == 1 ? QStringLiteral("odd") : QStringLiteral("even"); };
    const auto damage = [&](int start) {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[General]\nstart=%1\ngarbage\x01 no equals sign\n[studio\n").arg(parity(start)).toUtf8());
    };
    for (int start = 1; start <= 12; ++start) {
        PreferenceStore::usePath(dir_.filePath("elsewhere.ini"));  // the last store lets go of the file
        damage(start);
        takeUnreadableStores();
        PreferenceStore::usePath(other);
        store().sync();
        EXPECT_EQ(takeUnreadableStores(), QStringList{"settings"}) << "start " << start;
        // The next start, with nothing changed, reads the file whole.
        PreferenceStore::usePath(dir_.filePath("elsewhere.ini"));
        PreferenceStore::usePath(other);
        EXPECT_EQ(store().getString("start"), parity(start)) << "start " << start;
        EXPECT_TRUE(takeUnreadableStores().isEmpty()) << "start " << start;
        EXPECT_EQ(settingsFileCopies(other).size(), std::min(start, 10)) << "start " << start;
    }
    const QStringList copies = settingsFileCopies(other);
    ASSERT_EQ(copies.size(), 10);
    // Oldest first: the copies of starts 3 to 12.
    for (int i = 0; i < copies.size(); ++i) {
        QFile copy(copies.at(i));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll().contains(QStringLiteral("start=%1\n").arg(parity(i + 3)).toUtf8())) << copies.at(i).toStdString();
        EXPECT_TRUE(QFileInfo(copies.at(i)).fileName().startsWith("damaged.ini.bad.")) << copies.at(i).toStdString();
    }
}

// The files the settings library falls back on (the organisation's file beside the user's, the
// system-wide one under $XDG_CONFIG_DIRS) are read, never written into the user's file: a default
// set for every user still reaches them after they changed something, and removing a user's own
// key lets the default show again.
TEST_F(PreferenceStoreTest, WhatTheFallbackFilesHoldIsReadButNeverCopiedIntoTheUsersFile) {
    const QString config = dir_.filePath("config");
    const QString xdg = dir_.filePath("xdg");
    const QByteArray dirsBefore = qgetenv("XDG_CONFIG_DIRS");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(xdg));
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    const auto put = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const QString own = config + "/" + organisation + "/" + application + ".conf";
    put(own, "[General]\nlang=fr\nfps=25\n");
    put(config + "/" + organisation + ".conf", "[General]\norganisationWide=yes\nfps=50\n");
    put(xdg + "/" + organisation + "/" + application + ".conf", "[General]\nlang=de\nsystemWide=yes\n");

    PreferenceStore::useNative();
    EXPECT_EQ(store().filePath(), own);
    EXPECT_EQ(store().getString("lang"), "fr");
    EXPECT_EQ(store().getNumber("fps"), 25.0);
    EXPECT_EQ(store().getString("organisationWide"), "yes");
    EXPECT_EQ(store().getString("systemWide"), "yes");

    store().setNumber("cw", 1280);
    store().remove("lang");
    store().remove("fps");
    EXPECT_EQ(store().getString("lang"), "de") << "the system-wide value shows again";
    EXPECT_EQ(store().getNumber("fps"), 50.0) << "the organisation's value shows again";
    ASSERT_TRUE(store().sync());
    EXPECT_EQ(QSettings(own, QSettings::IniFormat).allKeys(), QStringList{"cw"});

    PreferenceStore::useNative();
    EXPECT_EQ(store().getString("lang"), "de");
    EXPECT_EQ(store().getNumber("cw"), 1280.0);

    PreferenceStore::usePath(path_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (dirsBefore.isNull())
        qunsetenv("XDG_CONFIG_DIRS");
    else
        qputenv("XDG_CONFIG_DIRS", dirsBefore);
}

// A settings file that is a link (kept with other dotfiles) stays a link: the file it leads to is
// written, and made when it is not there yet, with its folders as the settings file's own are.
TEST_F(PreferenceStoreTest, ASettingsFileThatIsALinkStaysALinkAndItsTargetIsWritten) {
    const QString dotfiles = dir_.filePath("dotfiles");
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    const struct {
        const char* name;
        QString linkTo;  // as the link holds it
        QString target;
        bool targetMade;
    } cases[] = {
        {"to a file not made yet", dotfiles + "/new.conf", dotfiles + "/new.conf", false},
        {"to a file that exists", dotfiles + "/old.conf", dotfiles + "/old.conf", true},
        {"relative, to a file not made yet", "dotfiles/relative.conf", dotfiles + "/relative.conf", false},
        {"into a folder not made yet", dotfiles + "/fennix/deeper/in.conf", dotfiles + "/fennix/deeper/in.conf", false},
        {"relative, into a folder not made yet", "dotfiles/later/rel-in.conf", dotfiles + "/later/rel-in.conf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.targetMade) {
            QFile made(c.target);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            made.write("[General]\nkept=yes\n");
        }
        const QString link = dir_.filePath(QStringLiteral("link-%1.ini").arg(QFileInfo(c.target).baseName()));
        ASSERT_TRUE(QFile::link(c.linkTo, link));
        PreferenceStore::usePath(link);
        store().setString("lang", "fr");
        ASSERT_TRUE(store().sync());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), c.target);
        const QSettings written(c.target, QSettings::IniFormat);
        EXPECT_EQ(written.value("lang").toString(), "fr");
        EXPECT_EQ(written.contains("kept"), c.targetMade);
        EXPECT_EQ(QFileInfo(c.target).dir().entryList({QFileInfo(c.target).fileName() + "*", "." + QFileInfo(c.target).fileName() + "*"},
                                                      QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(c.target).fileName()})
            << "no temporary file left beside the target";
    }
}

// The temporary files of writes cut short by a crash are removed when the store opens the file,
// under its lock; other files beside it stay (the operator's own copies, whatever their names),
// and so does everything while another writer holds the lock.
TEST_F(PreferenceStoreTest, WhatWritesCutShortLeftBesideTheFileGoesWhenTheStoreOpensIt) {
    PreferenceStore::usePath(dir_.filePath("elsewhere.ini"));
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".prefs.ini.fennix-tmp-AbC123", true},
        {".prefs.ini.fennix-tmp-zzzzzz", true},
        {"prefs.ini.backup", false},
        {"prefs.ini.before", false},
        {"prefs.ini.laptop", false},
        {"prefs.ini.261216", false},
        {"prefs.ini.AbC123", false},  // the form earlier versions gave their temporary files
        {".prefs.ini.fennix-tmp-AbC12", false},
        {".prefs.ini.fennix-tmp-AbC1234", false},
        {".prefs.ini.fennix-tmp-AbC-23", false},
        {"prefs.ini.fennix-tmp-AbC123", false},
        {"prefs.ini.bad.20261215T172400Z", false},
        {".other.ini.fennix-tmp-AbC123", false},
    };
    const auto plant = [&] {
        for (const auto& c : cases) {
            QFile file(dir_.filePath(c.name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[General]\nhalf=");
        }
    };
    plant();
    {
        // A writer of another instance holds the lock: its temporary file may be under way.
        QLockFile held(path_ + ".lock");
        ASSERT_TRUE(held.lock());
        PreferenceStore::usePath(path_);
        for (const auto& c : cases) EXPECT_TRUE(QFile::exists(dir_.filePath(c.name))) << c.name;
        PreferenceStore::usePath(dir_.filePath("elsewhere.ini"));
    }
    PreferenceStore::usePath(path_);
    for (const auto& c : cases) EXPECT_EQ(QFile::exists(dir_.filePath(c.name)), !c.removed) << c.name;
    EXPECT_FALSE(QFile::exists(path_ + ".lock"));
}

}  // namespace
