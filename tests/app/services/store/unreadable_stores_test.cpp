// Every store that reads saved data at start, given data it cannot read: the old data is kept
// aside under a name of its own (the key, ".bad." and the time) before anything is written over
// it, the store is named for the operator's notice, and every record that can be read still loads.
#include "screens/studio/diagnostics_model.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/graphics/presenter/song_library.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/stored_data_backup.h"
#include "services/store/studio_library.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "ui/kit/unreadable_data_notice.h"
#include "ui/text/app_locale.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace {

enum class Damage { damaged, empty, wrongTypes, badRecordInTheMiddle };

const char* damageName(Damage d) {
    switch (d) {
    case Damage::damaged: return "damaged";
    case Damage::empty: return "empty";
    case Damage::wrongTypes: return "wrong types";
    case Damage::badRecordInTheMiddle: return "bad record in the middle";
    }
    return "";
}

// One store: where it keeps its data, what is stored for each damage, and how it loads.
struct Store {
    QString name;  // as the notice names it
    QString key;
    bool secure = false;  // kept in the secure store (one text)
    bool list = false;    // kept as a list of texts, each a record
    // The stored value for a damage (a text, or a list of texts).
    std::function<QVariant(Damage)> stored;
    // For list stores: what is kept aside (only the records that cannot be read).
    std::function<QStringList(Damage)> keptAside;
    // Loads the store afresh; answers how many of the good records it holds.
    std::function<int(SecureStore&)> goodRecords;
    // Good records around the bad one in the middle case.
    int goodInTheMiddle = 2;
};

// A list document of two good records around a bad one.
QString around(const QString& good1, const QString& bad, const QString& good2) {
    return QStringLiteral("[%1,%2,%3]").arg(good1, bad, good2);
}

template <typename T>
void load(T& store) {
    ASSERT_TRUE(waitFor(store.load()));
}

QList<Store> stores() {
    const auto listDocument = [](const QString& good1, const QString& bad, const QString& good2) {
        return [=](Damage d) -> QVariant {
            switch (d) {
            case Damage::damaged: return QStringLiteral("[{\"id\":\"a\",\"na");
            case Damage::empty: return QString();
            case Damage::wrongTypes: return QStringLiteral("{\"id\":\"a\"}");
            case Damage::badRecordInTheMiddle: return around(good1, bad, good2);
            }
            return {};
        };
    };
    QList<Store> all;
    all.append(Store{
        "studio library", "studio_v1", false, false,
        [](Damage d) -> QVariant {
            switch (d) {
            case Damage::damaged: return QStringLiteral("{\"sources\":[{\"id\":\"a\",\"ty");
            case Damage::empty: return QString();
            case Damage::wrongTypes: return QStringLiteral(R"({"sources":"a","scenes":{"id":"s"},"program":7})");
            case Damage::badRecordInTheMiddle:
                return QStringLiteral(R"({"sources":[{"id":"a","type":"camera","name":"A"},{"id":"b","name":5},
                                                      {"id":"c","type":"screen","name":"C"}],
                                           "scenes":[{"id":"s","layers":[{"source":"a"},{"source":"c","x":"left"}]}],
                                           "program":"s","preview":"s"})");
            }
            return {};
        },
        {},
        [](SecureStore& secure) {
            StudioLibrary library(&secure);
            load(library);
            int good = 0;
            for (const SourcePtr& s : library.sources()) good += s->id == "a" || s->id == "c";
            // The scene around the bad layer stays, with its good layer.
            if (good == 2) {
                EXPECT_EQ(library.scenes().size(), 1);
                EXPECT_EQ(library.scenes().value(0)->layers.size(), 1);
                EXPECT_EQ(library.program(), QString("s"));
                EXPECT_EQ(library.preview(), QString("s"));
            }
            return good;
        }});
    all.append(Store{
        "settings", "fps", false, false,
        [](Damage d) -> QVariant {
            switch (d) {
            case Damage::damaged: return QStringLiteral("3\x01garbage");
            case Damage::empty: return QString();
            case Damage::wrongTypes: return QStringList{"30", "60"};
            case Damage::badRecordInTheMiddle: return QStringLiteral("thirty");
            }
            return {};
        },
        {},
        [](SecureStore&) {
            // Settings stored on both sides of the bad one.
            AppSettings settings;
            load(settings);
            return int(settings.cw == 1000) + int(settings.vkbps == 3210);
        }});
    all.append(Store{"history", "history", false, false,
                     listDocument(R"({"channel":"A"})", R"({"channel":5})", R"({"channel":"B"})"), {},
                     [](SecureStore&) {
                         BroadcastHistory history;
                         load(history);
                         int good = 0;
                         for (const BroadcastEntryPtr& e : history.entries()) good += e->channel == "A" || e->channel == "B";
                         return good;
                     }});
    all.append(Store{"channels", "channels", true, false,
                     listDocument(R"({"id":3,"name":"C3"})", R"({"id":"x"})", R"({"id":4,"name":"C4"})"), {},
                     [](SecureStore& secure) {
                         Session session(&secure);
                         load(session);
                         EXPECT_FALSE(session.error());
                         return int(session.channels().size());
                     }});
    all.append(Store{"bumpers", "bumpers_v1", false, false,
                     listDocument(R"({"id":"b1","name":"One"})", R"({"id":"b2","interval":"often"})",
                                  R"({"id":"b3","name":"Three"})"),
                     {},
                     [](SecureStore&) {
                         BumperLibrary bumpers;
                         load(bumpers);
                         return int(bumpers.bumpers().size());
                     }});
    all.append(Store{"playlists", "tv_playlists_v1", false, false,
                     listDocument(R"({"id":"p1","name":"One"})", R"({"id":"p2","items":"x"})",
                                  R"({"id":"p3","name":"Three"})"),
                     {},
                     [](SecureStore&) {
                         PlaylistLibrary playlists;
                         load(playlists);
                         int good = 0;
                         for (const PlaylistPtr& p : playlists.playlists()) good += p->id() == "p1" || p->id() == "p3";
                         return good;
                     }});
    all.append(Store{"songs", "songs_v1", false, false,
                     listDocument(R"({"id":"s1","title":"One"})", R"({"id":"s2","title":2})",
                                  R"({"id":"s3","title":"Three"})"),
                     {},
                     [](SecureStore&) {
                         SongLibrary songs;
                         load(songs);
                         return int(songs.songs().size());
                     }});
    const QString goodItem1 = R"({"path":"/media/a.mp4"})";
    const QString badItem = R"({"path":"/media/b.mp4","favorite":"yes"})";
    const QString goodItem2 = R"({"path":"/media/c.png"})";
    all.append(Store{"media library", "media_library_v1", false, true,
                     [=](Damage d) -> QVariant {
                         switch (d) {
                         case Damage::damaged: return QStringList{goodItem1, "{\"path\":\"/me"};
                         case Damage::empty: return QStringList{QString()};
                         case Damage::wrongTypes: return QStringList{"[\"/media/a.mp4\"]", "{\"path\":3}"};
                         case Damage::badRecordInTheMiddle: return QStringList{goodItem1, badItem, goodItem2};
                         }
                         return {};
                     },
                     [=](Damage d) -> QStringList {
                         switch (d) {
                         case Damage::damaged: return {"{\"path\":\"/me"};
                         case Damage::empty: return {QString()};
                         case Damage::wrongTypes: return {"[\"/media/a.mp4\"]", "{\"path\":3}"};
                         case Damage::badRecordInTheMiddle: return {badItem};
                         }
                         return {};
                     },
                     [](SecureStore&) {
                         MediaLibrary media;
                         load(media);
                         return int(media.items().size());
                     }});
    return all;
}

// Writes a store's stored value where the store keeps it.
void store(const Store& s, const QVariant& value, MemorySecureBackend::State& secrets) {
    if (s.secure)
        secrets.entries.insert(s.key, value.toString());
    else if (value.typeId() == QMetaType::QStringList)
        PreferenceStore::instance().setStringList(s.key, value.toStringList());
    else
        PreferenceStore::instance().setString(s.key, value.toString());
}

// What the copies kept of a store's key hold, oldest first.
QVariantList keptCopies(const Store& s, const MemorySecureBackend::State& secrets) {
    QVariantList held;
    if (s.secure) {
        for (const QString& copy : keptAsideCopiesOf(s.key, secrets.entries.keys())) held.append(secrets.entries.value(copy));
        return held;
    }
    const PreferenceStore& prefs = PreferenceStore::instance();
    for (const QString& copy : keptAsideCopiesOf(s.key, prefs.keys())) {
        if (prefs.getString(copy))
            held.append(*prefs.getString(copy));
        else
            held.append(prefs.getStringList(copy).value_or(QStringList()));
    }
    return held;
}

// What a copy of a damaged value holds.
QVariant expectedCopy(const Store& s, Damage damage, const QVariant& value) {
    if (s.secure) return value.toString();
    if (s.list) return s.keptAside(damage);
    return value;
}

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
            QTemporaryDir dir;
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
        QTemporaryDir dir;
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

// Only the newest ten copies of a key stay.
TEST_F(UnreadableStoresTest, TheNewestTenCopiesOfAKeyStay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PreferenceStore::usePath(dir.filePath("prefs.ini"));
    auto secrets = std::make_shared<MemorySecureBackend::State>();
    SecureStore secure(std::make_unique<MemorySecureBackend>(secrets));
    for (int start = 1; start <= 12; ++start) {
        PreferenceStore::instance().setString("history", QStringLiteral("[{\"channel\":%1").arg(start));
        secrets->entries.insert("channels", QStringLiteral("[{\"id\":%1").arg(start));
        BroadcastHistory history;
        load(history);
        Session session(&secure);
        load(session);
    }
    takeUnreadableStores();
    const PreferenceStore& prefs = PreferenceStore::instance();
    const QStringList history = keptAsideCopiesOf("history", prefs.keys());
    const QStringList channels = keptAsideCopiesOf("channels", secrets->entries.keys());
    ASSERT_EQ(history.size(), 10);
    ASSERT_EQ(channels.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(prefs.getString(history.at(i)), QStringLiteral("[{\"channel\":%1").arg(i + 3));
        EXPECT_EQ(secrets->entries.value(channels.at(i)), QStringLiteral("[{\"id\":%1").arg(i + 3));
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
        QTemporaryDir dir;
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
    QTemporaryDir dir;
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
    QTemporaryDir dir;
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
    QTemporaryDir dir;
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
