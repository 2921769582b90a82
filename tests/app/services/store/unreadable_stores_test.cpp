// Every store that reads saved data at start, given data it cannot read: the old data is kept
// aside under a name of its own (the key, ".bad." and the time) before anything is written over
// it, the store is named for the operator's notice, and every record that can be read still loads.
#include "unreadable_store_cases.h"

#include "screens/studio/diagnostics_model.h"
#include "services/account/app_lock.h"
#include "ui/kit/unreadable_data_notice.h"
#include "support/preference_folder.h"
#include "ui/text/app_locale.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace {

class UnreadableStoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        takeUnreadableStores();
    }
    void TearDown() override { AppLocale::instance().set(QStringLiteral("en")); }
};

TEST_F(UnreadableStoresTest, EveryStoreKeepsWhatItCannotReadAsideAndLoadsTheRest) {
    const Damage damages[] = {Damage::damaged, Damage::empty, Damage::wrongTypes, Damage::badRecordInTheMiddle};
    for (const Store& store : stores()) {
        for (const Damage damage : damages) {
            const std::string what = store.name.toStdString() + ", " + damageName(damage);
            PreferenceFolder dir;
            ASSERT_TRUE(dir.isValid());
            PreferenceStore::usePath(dir.filePath("prefs.ini"));
            PreferenceStore& prefs = PreferenceStore::instance();
            auto secrets = std::make_shared<MemorySecureBackend::State>();
            SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));

            const QVariant value = store.stored(damage);
            if (store.secure)
                secrets->entries.insert(store.key, value.toString());
            else if (value.typeId() == QMetaType::QStringList)
                prefs.setStringList(store.key, value.toStringList());
            else
                prefs.setString(store.key, value.toString());
            if (store.name == "settings") {
                prefs.setNumber("cw", 1000);
                prefs.setNumber("vkbps", 3210);
            }
            // What the file holds is what a start reads.
            PreferenceStore::usePath(dir.filePath("prefs.ini"));

            const int good = store.goodRecords(secure);
            if (damage == Damage::badRecordInTheMiddle) {
                EXPECT_EQ(good, store.goodInTheMiddle) << what;
            }

            // Kept aside, also once the store has written its key again.
            PreferenceStore::instance().sync();
            PreferenceStore::usePath(dir.filePath("prefs.ini"));
            EXPECT_EQ(keptCopies(store, *secrets), QVariantList{expectedCopy(store, damage, value)}) << what;
            EXPECT_EQ(takeUnreadableStores(), QStringList{store.name}) << what;
        }
    }
}

// A key found damaged at two starts, each followed by a save, keeps both copies (the two starts
// may fall in the same second).
TEST_F(UnreadableStoresTest, TheSameKeyDamagedAtTwoStartsKeepsBothCopies) {
    for (const Store& s : stores()) {
        PreferenceFolder dir;
        ASSERT_TRUE(dir.isValid());
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
        auto secrets = std::make_shared<MemorySecureBackend::State>();
        SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));
        QVariantList expected;
        for (int start = 1; start <= 2; ++start) {
            // Damaged differently at each start, so the copies tell the starts apart.
            QVariant value = s.stored(Damage::damaged);
            if (value.typeId() == QMetaType::QStringList) {
                QStringList texts = value.toStringList();
                texts.last() += QString::number(start);
                value = texts;
            } else {
                value = value.toString() + QString::number(start);
            }
            store(s, value, *secrets);
            PreferenceStore::usePath(dir.filePath("prefs.ini"));
            s.goodRecords(secure);
            PreferenceStore::instance().sync();
            PreferenceStore::usePath(dir.filePath("prefs.ini"));
            expected.append(s.list ? QVariant(QStringList{value.toStringList().last()}) : value);
        }
        EXPECT_EQ(keptCopies(s, *secrets), expected) << s.name.toStdString();
        takeUnreadableStores();
    }
}

// Beyond ten copies of a key the oldest go, among those whose text another copy also holds: here
// two damages that come back in turn, so the copies of the first two starts go.
TEST_F(UnreadableStoresTest, BeyondTenCopiesOfAKeyTheOldestRepeatedOnesGo) {
    PreferenceFolder dir;
    ASSERT_TRUE(dir.isValid());
    PreferenceStore::usePath(dir.filePath("prefs.ini"));
    auto secrets = std::make_shared<MemorySecureBackend::State>();
    SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));
    const auto damage = [](int start) { return start % 2 == 1 ? QStringLiteral("odd") : QStringLiteral("even"); };
    for (int start = 1; start <= 12; ++start) {
        PreferenceStore::instance().setString("history", QStringLiteral("[{\"channel\":\"%1").arg(damage(start)));
        secrets->entries.insert("channels", QStringLiteral("[{\"id\":\"%1").arg(damage(start)));
        BroadcastHistory history;
        load(history);
        Session session(&secure);
        load(session);
        drainEvents();
    }
    takeUnreadableStores();
    const PreferenceStore& prefs = PreferenceStore::instance();
    const QStringList history = keptAsideCopiesOf("history", prefs.keys());
    const QStringList channels = keptAsideCopiesOf("channels", secrets->entries.keys());
    ASSERT_EQ(history.size(), 10);
    ASSERT_EQ(channels.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(prefs.getString(history.at(i)), QStringLiteral("[{\"channel\":\"%1").arg(damage(i + 3)));
        EXPECT_EQ(secrets->entries.value(channels.at(i)), QStringLiteral("[{\"id\":\"%1").arg(damage(i + 3)));
    }
    // The secure copies are listed for the diagnostics page, the removed ones no longer.
    EXPECT_EQ(keptAsideCopiesOf("channels", prefs.getStringList(stored_data::kSecureCopiesKey).value_or(QStringList())),
              channels);
}

// The sign-in entries and the app lock's are kept aside like the other stores' data; each damaged
// entry drops only itself. A damaged PIN digest keeps the lock closed and says the lock data
// could not be read.
TEST_F(UnreadableStoresTest, SignInAndLockEntriesAreKeptAsideAndDropOnlyThemselves) {
    const QString user = R"({"id":7,"name":"U","email":"u@x","locale":"en"})";
    const QString channels = R"([{"id":3,"name":"C3"},{"id":4,"name":"C4"}])";
    const QString manual = R"({"id":9,"name":"M"})";
    const QString digest = AppLock::digest("1234", "salt");
    struct Case {
        const char* key;
        QString damaged;
        const char* store;
    };
    const Case cases[] = {
        {"user", R"({"id":7,"na)", "sign-in"},
        {"user", R"({"id":"seven","name":"U"})", "sign-in"},
        {"manual_channel", "[9]", "sign-in"},
        {"manual_channel", R"({"id":"x"})", "sign-in"},
        {"lock_hash", "not a digest", "app lock"},
        {"lock_failures", "many", "app lock"},
        {"lock_prompted", "yes", "app lock"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.key) + " " + c.damaged.toStdString();
        PreferenceFolder dir;
        ASSERT_TRUE(dir.isValid());
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
        auto secrets = std::make_shared<MemorySecureBackend::State>();
        secrets->entries = {{"token", "t"},        {"user", user},       {"channels", channels},
                            {"manual_channel", manual}, {"lock_salt", "salt"}, {"lock_hash", digest},
                            {"lock_prompted", "1"}};
        secrets->entries.insert(c.key, c.damaged);
        SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));
        Session session(&secure);
        load(session);
        AppLock lock(&secure);
        load(lock);

        const QString key = QString::fromLatin1(c.key);
        EXPECT_FALSE(session.error()) << what;
        EXPECT_EQ(session.channels().size(), 2) << what;
        EXPECT_EQ(session.user().has_value(), key != "user") << what;
        EXPECT_EQ(session.manualChannel().has_value(), key != "manual_channel") << what;
        EXPECT_TRUE(lock.hasPin()) << what;
        EXPECT_TRUE(lock.locked()) << what;
        EXPECT_EQ(lock.storeUnreadable(), key == "lock_hash") << what;
        EXPECT_EQ(lock.lockDataDamaged(), key == "lock_hash") << what;
        const QStringList copies = keptAsideCopiesOf(key, secrets->entries.keys());
        ASSERT_EQ(copies.size(), 1) << what;
        EXPECT_EQ(secrets->entries.value(copies.first()), c.damaged) << what;
        EXPECT_EQ(takeUnreadableStores(), QStringList{c.store}) << what;
        if (key == "lock_hash") {
            // Gone once kept, so that removing the PIN mark opens the studio; until then, a
            // second try stays closed and still says why.
            EXPECT_FALSE(secrets->entries.contains("lock_hash")) << what;
            load(lock);
            EXPECT_TRUE(lock.locked()) << what;
            EXPECT_TRUE(lock.lockDataDamaged()) << what;
        }
    }
}

// A record that cannot be read inside a good one (a playlist's item, a song's section) drops only
// itself: the playlist and the song load with the rest, and the stored text is kept aside.
TEST_F(UnreadableStoresTest, ABadPlaylistItemOrSongSectionDropsOnlyItself) {
    PreferenceFolder dir;
    ASSERT_TRUE(dir.isValid());
    PreferenceStore::usePath(dir.filePath("prefs.ini"));
    PreferenceStore& prefs = PreferenceStore::instance();
    const QString playlists =
        R"([{"id":"p1","name":"One","items":[{"path":"/media/a.mp4"},{"path":3},7,{"path":"/media/c.png"}]}])";
    const QString songs = R"([{"id":"s1","title":"One","sections":[{"id":"a","type":"verse","text":"A"},
        {"id":"b","text":5},{"id":"c","type":"chorus","text":"C"}],"arrangement":["a",2,"b","c"]}])";
    prefs.setString("tv_playlists_v1", playlists);
    prefs.setString("songs_v1", songs);

    PlaylistLibrary playlistLibrary;
    load(playlistLibrary);
    ASSERT_EQ(playlistLibrary.playlists().size(), 1);
    QStringList paths;
    for (const MediaItemPtr& item : playlistLibrary.playlists().first()->items()) paths.append(item->path);
    EXPECT_EQ(paths, (QStringList{"/media/a.mp4", "/media/c.png"}));

    SongLibrary songLibrary;
    load(songLibrary);
    ASSERT_EQ(songLibrary.songs().size(), 1);
    const SongPtr song = songLibrary.songs().first();
    QStringList sections;
    for (const SongSection& section : song->sections) sections.append(section.id);
    EXPECT_EQ(sections, (QStringList{"a", "c"}));
    EXPECT_EQ(song->arrangement, (QStringList{"a", "b", "c"}));

    const QStringList keptPlaylists = keptAsideCopiesOf("tv_playlists_v1", prefs.keys());
    const QStringList keptSongs = keptAsideCopiesOf("songs_v1", prefs.keys());
    ASSERT_EQ(keptPlaylists.size(), 1);
    ASSERT_EQ(keptSongs.size(), 1);
    EXPECT_EQ(prefs.getString(keptPlaylists.first()), playlists);
    EXPECT_EQ(prefs.getString(keptSongs.first()), songs);
    EXPECT_EQ(takeUnreadableStores(), (QStringList{"playlists", "songs"}));
}

// The diagnostics page lists every copy kept: in the settings file, in the secure store, and
// copies of the settings file itself.
TEST_F(UnreadableStoresTest, TheDiagnosticsPageListsWhatWasKeptAside) {
    PreferenceFolder dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("prefs.ini");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nfps=30\ngarbage\x01 no equals sign\n[studio\n");
    }
    PreferenceStore::usePath(path);
    PreferenceStore& prefs = PreferenceStore::instance();
    prefs.setString("history", "[{\"chan");
    auto secrets = std::make_shared<MemorySecureBackend::State>();
    secrets->entries.insert("channels", "[{\"id\":");
    SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));
    BroadcastHistory history;
    load(history);
    Session session(&secure);
    load(session);
    takeUnreadableStores();

    const QStringList lines = diagnostics_page::keptAsideLines(keptAsideCopies(prefs, prefs.filePath()));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(R"(^history\.bad\.\d{8}T\d{6}Z, in the settings file$)").match(lines.at(0)).hasMatch())
        << lines.at(0).toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^channels\.bad\.\d{8}T\d{6}Z, in the secure store$)").match(lines.at(1)).hasMatch())
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith(QFileInfo(path).absoluteFilePath() + ".bad.")) << lines.at(2).toStdString();
}

TEST_F(UnreadableStoresTest, ReadableDataIsNeitherKeptAsideNorReported) {
    PreferenceFolder dir;
    ASSERT_TRUE(dir.isValid());
    PreferenceStore::usePath(dir.filePath("prefs.ini"));
    PreferenceStore& prefs = PreferenceStore::instance();
    prefs.setString("studio_v1", R"({"sources":[{"id":"a","type":"camera"}],"scenes":[{"id":"s"}],"program":"s"})");
    prefs.setString("history", "[]");
    prefs.setString("bumpers_v1", "[]");
    prefs.setString("tv_playlists_v1", R"([{"id":"p1"}])");
    prefs.setString("songs_v1", "[]");
    prefs.setStringList("media_library_v1", {R"({"path":"/media/a.mp4"})"});
    prefs.setNumber("fps", 25);
    auto secrets = std::make_shared<MemorySecureBackend::State>();
    secrets->entries.insert("channels", R"([{"id":3}])");
    SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));
    for (const Store& store : stores()) store.goodRecords(secure);
    EXPECT_TRUE(takeUnreadableStores().isEmpty());
    for (const char* key : {"studio_v1", "history", "bumpers_v1", "tv_playlists_v1", "songs_v1", "media_library_v1", "fps"})
        EXPECT_TRUE(keptAsideCopiesOf(QString::fromLatin1(key), PreferenceStore::instance().keys()).isEmpty()) << key;
    EXPECT_TRUE(keptAsideCopiesOf("channels", secrets->entries.keys()).isEmpty());
}

TEST_F(UnreadableStoresTest, TheNoticeNamesTheStoresInTheInterfaceLanguage) {
    const QStringList names{"studio library", "channels"};
    EXPECT_EQ(unreadableDataNotice(names),
              "Some saved data could not be read (studio library, channels) and was reset; the old data was kept aside.");
    AppLocale::instance().set(QStringLiteral("fr"));
    EXPECT_EQ(unreadableDataNotice(names),
              QString::fromUtf8("Certaines données enregistrées n'ont pas pu être lues (bibliothèque du studio, chaînes) et "
                                "ont été réinitialisées ; les anciennes données ont été mises de côté."));
}

}  // namespace
