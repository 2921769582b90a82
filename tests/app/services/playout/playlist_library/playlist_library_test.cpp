/*
 * Checks how the playlist library loads, repairs, changes and saves its playlists through the
 * preference store. The store is a shared instance, so the fixture points it at a file in its own
 * folder before a test body runs. Tests then either put raw JSON under the library's keys and call
 * load(), or change playlists through the library and read the stored text back. Change
 * notifications are counted alongside, because a change to a playlist is expected to reach both
 * the library's listeners and the store.
 */
#include "services/playout/playlist_library.h"

#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QJsonDocument>
#include "app/services/change_counter.h"
#include "support/preference_folder.h"
#include "support/kept_aside.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PlaylistLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here also skips the test body, so no test runs against a path in a
        // folder that was never made.
        ASSERT_TRUE(dir_.isValid());
        iniPath_ = dir_.filePath("preferences.ini");
        PreferenceStore::usePath(iniPath_);
    }

    // Fetched on each call, so no reference is held across the usePath() in restart().
    PreferenceStore& store() { return PreferenceStore::instance(); }

    // Writes everything to disk and opens the file afresh, as a restart would.
    void restart() {
        // The sync has to come first: the file is what the reopened store reads, so anything not
        // yet written would be lost to the second library.
        store().sync();
        PreferenceStore::usePath(iniPath_);
    }

    static QString playlistJson(const QString& id, const QString& name, const QString& items = "[]") {
        return QString(R"({"id":"%1","name":"%2","shuffle":false,"repeat":"off","items":%3})").arg(id, name, items);
    }

    PreferenceFolder dir_;
    QString iniPath_;
};

TEST_F(PlaylistLibraryTest, BeforeLoadThereIsNothing) {
    PlaylistLibrary library;
    EXPECT_TRUE(library.playlists().isEmpty());
    EXPECT_EQ(library.active(), nullptr);
    EXPECT_EQ(library.activeId(), "");
}

TEST_F(PlaylistLibraryTest, MissingKeyGivesMainProgrammeAndWritesNothing) {
    PlaylistLibrary library;
    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    // What load() returns is already finished here, which is why the other tests read the library
    // straight after the call without waiting.
    EXPECT_TRUE(library.load().isFinished());
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(library.playlists().size(), 1);
    const PlaylistPtr main = library.active();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->name(), "Main programme");
    EXPECT_EQ(main->repeatMode(), RepeatMode::all);
    EXPECT_FALSE(main->shuffle());
    EXPECT_FALSE(main->id().isEmpty());
    EXPECT_EQ(library.activeId(), main->id());
    // Loading alone writes neither key. The default playlist lives in memory until some change
    // saves it.
    EXPECT_FALSE(store().contains(PlaylistLibrary::playlistsKey));
    EXPECT_FALSE(store().contains(PlaylistLibrary::activeKey));
}

// The first library goes out of scope before restart(), so the second one can get its data only
// from the stored text.
TEST_F(PlaylistLibraryTest, SaveAndLoadRoundTripThroughTheFile) {
    QString activeId;
    {
        PlaylistLibrary library;
        library.load();
        const PlaylistPtr evening = library.create("Evening, late");
        activeId = evening->id();
        // The comma and the quotes in the path, like the comma in the name, must survive the
        // escaping on the way out and back.
        auto item = std::make_shared<MediaItem>(MediaItem::imported("/media/a, b \"c\".mp4", 12.0));
        evening->add({item});
        evening->setShuffle(true);
        // A created playlist starts at RepeatMode::all, so one step takes it to the
        // RepeatMode::one expected after the restart.
        evening->cycleRepeatMode();
    }
    restart();

    PlaylistLibrary library;
    library.load();
    // Two, because saving the new playlist also saved the default one that load() had made.
    ASSERT_EQ(library.playlists().size(), 2);
    EXPECT_EQ(library.playlists().at(0)->name(), "Main programme");
    const PlaylistPtr active = library.active();
    EXPECT_EQ(active->id(), activeId);
    EXPECT_EQ(active->name(), "Evening, late");
    EXPECT_TRUE(active->shuffle());
    EXPECT_EQ(active->repeatMode(), RepeatMode::one);
    ASSERT_EQ(active->items().size(), 1);
    EXPECT_EQ(active->items().at(0)->path, "/media/a, b \"c\".mp4");
    EXPECT_EQ(active->items().at(0)->duration, 12.0);
    EXPECT_EQ(active->current(), nullptr);
}

// One row of the load table: the raw stored text and what must be left of it after load().
struct LoadCase {
    const char* name;
    const char* stored;  // nullptr: key absent
    // Never below 1: even an empty or unreadable list leaves the library with a playlist.
    int expectedCount;
    // True when some part of the stored text could not be read. An empty list is readable and
    // needs no backup.
    bool expectBackup;
};

class PlaylistLibraryLoadTest : public PlaylistLibraryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PlaylistLibraryLoadTest, ReadsWhatItCanAndKeepsTheRest) {
    const LoadCase& c = GetParam();
    if (c.stored) store().setString(PlaylistLibrary::playlistsKey, QString::fromUtf8(c.stored));
    PlaylistLibrary library;
    library.load();
    ASSERT_EQ(library.playlists().size(), c.expectedCount) << c.name;
    EXPECT_EQ(keptAside(PlaylistLibrary::playlistsKey).size(), c.expectBackup ? 1 : 0) << c.name;
    if (c.expectBackup) {
        // The backup holds the whole stored text, including the entries that loaded well, not just
        // the bad part.
        EXPECT_EQ(keptAsideText(PlaylistLibrary::playlistsKey), QString::fromUtf8(c.stored));
        // Fatal on purpose, since last() must not be called on an empty list.
        ASSERT_FALSE(Diagnostics::instance().lines().isEmpty());
        EXPECT_TRUE(Diagnostics::instance().lines().last().contains("tv_playlists_v1.bad"));
        // The next save drops what could not be read, but the backup keeps it.
        library.active()->rename("Renamed");
        // The rename has saved the shortened list by now. That save must neither add a second
        // backup nor overwrite the first.
        EXPECT_EQ(keptAside(PlaylistLibrary::playlistsKey).size(), 1) << c.name;
        EXPECT_EQ(keptAsideText(PlaylistLibrary::playlistsKey), QString::fromUtf8(c.stored));
    }
}

// Damage costs as little as possible: in "number after good ones" the 5 is skipped and two
// playlists remain, and in "bad item type" the numeric path does not cost playlist b its place, so
// all three are counted. A field that is merely absent is no damage, as "valid" shows with a
// second entry that has no items.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistLibraryLoadTest,
    ::testing::Values(
        LoadCase{"valid", R"([{"id":"a","name":"A","items":[]},{"id":"b","name":"B"}])", 2, false},
        LoadCase{"empty list", "[]", 1, false}, LoadCase{"not json", "[{", 1, true},
        LoadCase{"not a list", R"({"id":"a"})", 1, true},
        LoadCase{"number after good ones", R"([{"id":"a","name":"A"},{"id":"b","name":"B"},5])", 2, true},
        LoadCase{"bad item type", R"([{"id":"a","name":"A"},{"id":"b","items":[{"path":1}]},{"id":"c"}])", 3, true},
        LoadCase{"wrong id type", R"([{"id":7,"name":"A"}])", 1, true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
        // Test names may hold only letters, digits and underscores, so "not a list" becomes
        // "not_a_list". Two rows whose names differ only in punctuation would collide.
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast matters because isalnum() is undefined for negative values, which a plain
            // char can have.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(PlaylistLibraryTest, NextSaveDropsTheUnreadableTail) {
    store().setString(PlaylistLibrary::playlistsKey, R"([{"id":"a","name":"A"},{"id":"b","name":"B"},5])");
    PlaylistLibrary library;
    library.load();
    // Any change to a playlist triggers the save; the rename is just the simplest one.
    library.playlists().at(1)->rename("B2");
    const QJsonArray saved =
        QJsonDocument::fromJson(store().getString(PlaylistLibrary::playlistsKey)->toUtf8()).array();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(1).toObject().value("name").toString(), "B2");
    // The entry was stored with only id and name, yet is written back with all five fields.
    // QJsonObject::keys() is sorted, hence the alphabetical order.
    EXPECT_EQ(saved.at(0).toObject().keys(), (QStringList{"id", "items", "name", "repeat", "shuffle"}));
}

struct ActiveCase {
    const char* stored;  // nullptr: key absent
    const char* expected;
};

// Adds a parameter to the shared fixture, so each row gets its own folder and store file.
class PlaylistLibraryActiveTest : public PlaylistLibraryTest, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(PlaylistLibraryActiveTest, ActiveIdFallsBackToTheFirst) {
    store().setString(PlaylistLibrary::playlistsKey, R"([{"id":"a","name":"A"},{"id":"b","name":"B"}])");
    if (GetParam().stored) store().setString(PlaylistLibrary::activeKey, GetParam().stored);
    PlaylistLibrary library;
    library.load();
    EXPECT_EQ(library.activeId(), GetParam().expected);
    EXPECT_EQ(library.active()->id(), GetParam().expected);
}

// A stored "b" wins because such a playlist exists; "gone" matches none, so the first playlist,
// "a", becomes active.
INSTANTIATE_TEST_SUITE_P(Table, PlaylistLibraryActiveTest,
                         ::testing::Values(ActiveCase{nullptr, "a"}, ActiveCase{"b", "b"}, ActiveCase{"gone", "a"},
                                           ActiveCase{"", "a"}));

TEST_F(PlaylistLibraryTest, CreateWithBlankNameMakesNewPlaylistActive) {
    PlaylistLibrary library;
    library.load();
    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    const PlaylistPtr made = library.create("   ");
    EXPECT_EQ(made->name(), "New playlist");
    EXPECT_EQ(made->repeatMode(), RepeatMode::all);
    EXPECT_EQ(library.active(), made);
    // Adding the playlist and making it active count as one change, not two.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store().getString(PlaylistLibrary::activeKey), made->id());
    EXPECT_EQ(library.create(" Trimmed ")->name(), "Trimmed");
}

TEST_F(PlaylistLibraryTest, IdsStayUniqueWhenMadeInQuickSuccession) {
    PlaylistLibrary library;
    library.load();
    QSet<QString> ids;
    for (const PlaylistPtr& p : library.playlists()) ids.insert(p->id());
    // Fifty in a tight loop, because ids taken from the clock alone could repeat within the same
    // tick.
    for (int i = 0; i < 50; ++i) {
        const QString id = library.create("p")->id();
        EXPECT_FALSE(ids.contains(id));
        EXPECT_TRUE(QRegularExpression("^[0-9a-z]+$").match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
    }
}

TEST_F(PlaylistLibraryTest, SelectNotifiesAndSavesOnlyOnAChange) {
    PlaylistLibrary library;
    library.load();
    const PlaylistPtr first = library.playlists().first();
    const PlaylistPtr second = library.create("Second");
    // The second playlist is already active through create(). With the key removed, any write by
    // select() would show up as the key coming back.
    store().remove(PlaylistLibrary::activeKey);
    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    library.select(second);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(store().contains(PlaylistLibrary::activeKey));
    library.select(first);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store().getString(PlaylistLibrary::activeKey), first->id());
}

TEST_F(PlaylistLibraryTest, RemoveKeepsAtLeastOnePlaylist) {
    PlaylistLibrary library;
    library.load();
    const PlaylistPtr only = library.playlists().first();
    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    // The last playlist is refused without a notification, so active() still has something to
    // return.
    EXPECT_FALSE(library.remove(only));
    EXPECT_EQ(spy.count(), 0);

    const PlaylistPtr second = library.create("Second");  // active
    // Removing the active playlist must hand that role to a remaining one, here the only one left.
    EXPECT_TRUE(library.remove(second));
    EXPECT_EQ(library.active(), only);
    EXPECT_EQ(library.activeId(), only->id());
    EXPECT_EQ(library.playlists().size(), 1);
    const QJsonArray saved =
        QJsonDocument::fromJson(store().getString(PlaylistLibrary::playlistsKey)->toUtf8()).array();
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(PlaylistLibraryTest, RemovedPlaylistIsNoLongerRelayedOrSaved) {
    PlaylistLibrary library;
    library.load();
    const PlaylistPtr kept = library.playlists().first();
    const PlaylistPtr gone = library.create("Gone");
    ASSERT_TRUE(library.remove(gone));
    // Taken after the removal, so that any later save of the removed playlist's changes would show
    // as a difference.
    const QString savedBefore = *store().getString(PlaylistLibrary::playlistsKey);

    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    // The shared pointer keeps the playlist alive and editable after removal, but its changes must
    // no longer reach the library.
    gone->rename("Still held by a screen");
    gone->add({std::make_shared<MediaItem>(MediaItem::imported("/m/x.mp4", 1.0))});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store().getString(PlaylistLibrary::playlistsKey), savedBefore);
    EXPECT_FALSE(library.remove(gone));  // not one of the library's playlists any more
    EXPECT_EQ(library.active(), kept);
}

TEST_F(PlaylistLibraryTest, AnyPlaylistChangeNotifiesAndSavesEverything) {
    PlaylistLibrary library;
    library.load();
    const PlaylistPtr main = library.active();
    auto item = std::make_shared<MediaItem>(MediaItem::imported("/m/clip.mp4", 3.0));
    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    main->add({item});
    main->updateItem(item, QString("Retitled"));
    main->advance();
    // One notification for each of the three calls: add, updateItem and advance.
    EXPECT_EQ(spy.count(), 3);
    // The active id is saved along with the playlists, although nothing was ever selected
    // explicitly.
    EXPECT_EQ(store().getString(PlaylistLibrary::activeKey), main->id());
    const QJsonArray saved =
        QJsonDocument::fromJson(store().getString(PlaylistLibrary::playlistsKey)->toUtf8()).array();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).toObject().value("items").toArray().at(0).toObject().value("title").toString(), "Retitled");
}

TEST_F(PlaylistLibraryTest, LoadTwiceReplacesInsteadOfDuplicating) {
    store().setString(PlaylistLibrary::playlistsKey, R"([{"id":"a","name":"A"}])");
    PlaylistLibrary library;
    library.load();
    // Held across the second load to prove that the library has let go of the replaced object, not
    // merely dropped it from the list.
    const PlaylistPtr old = library.active();
    library.load();
    EXPECT_EQ(library.playlists().size(), 1);
    ChangeCounter spy(&library, &PlaylistLibrary::changed);
    old->rename("Stale");
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
