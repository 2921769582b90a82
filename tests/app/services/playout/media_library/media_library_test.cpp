/*
 * Checks the media catalogue from the registering of paths to the list it saves and reads back.
 * The fixture points the shared preference store at a file in its own folder, and a library then
 * loads, changes and saves its entries under one key as a list of JSON strings. Tests that go
 * through the file must sync the store and open the path again before a second library loads.
 * Separate table tests cover the reading of a single entry, where a missing path, a fallback value
 * and a wrong type lead to different outcomes.
 */
#include "services/playout/media_library.h"

#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"

#include <QFile>
#include <QJsonDocument>
#include "app/services/change_counter.h"
#include "support/preference_folder.h"
#include "support/kept_aside.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MediaLibraryTest : public ::testing::Test {
protected:
    // Runs before each test body, so the store already uses this test's path when a library loads.
    // The assertion stops the test early if the folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        iniPath_ = dir_.filePath("preferences.ini");
        PreferenceStore::usePath(iniPath_);
    }
    PreferenceStore& store() { return PreferenceStore::instance(); }

    // Makes a file of exactly the given size, which the size sort depends on. The QFile closes as
    // it goes out of scope, so the bytes are on disk before the caller uses the returned path.
    QString makeFile(const QString& name, int bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return path;
    }

    // Keeps the order of the items, so a comparison with this list checks the sorting as well as
    // the selection.
    static QStringList names(const QList<MediaLibraryItemPtr>& items) {
        QStringList out;
        for (const MediaLibraryItemPtr& item : items) out.append(item->fileName());
        return out;
    }

    PreferenceFolder dir_;
    QString iniPath_;
};

TEST(MediaShelfTest, NamesAndLabels) {
    ASSERT_EQ(allMediaShelves().size(), 8);
    EXPECT_EQ(mediaShelfName(MediaShelf::introsBumpers), "introsBumpers");
    EXPECT_EQ(mediaShelfLabel(MediaShelf::introsBumpers), "Intros & Bumpers");
    EXPECT_EQ(mediaShelfLabel(MediaShelf::myChurchMedia), "My Church Media");
    // Each shelf must survive the trip to its name and back, since the name is what a stored entry
    // holds.
    for (MediaShelf shelf : allMediaShelves()) EXPECT_EQ(mediaShelfFromName(mediaShelfName(shelf)), shelf);
    // An unknown name gives an empty optional rather than some default shelf.
    EXPECT_FALSE(mediaShelfFromName("Videos"));
}

TEST_F(MediaLibraryTest, RegisterAddsNewMediaPathsOnceAndNotifiesOnce) {
    MediaLibrary library;
    library.load();
    ChangeCounter spy(&library, &MediaLibrary::changed);
    // Seven paths give four entries: the second "/m/a.mp4" is a repeat, and "notes.txt" and
    // "noext" are not media. "/m/A.mp4" counts as new because paths are compared with their case.
    const int added = library.registerPaths({"/m/a.mp4", "/m/a.mp4", "/m/b.PNG", "/m/notes.txt", "/m/noext",
                                             "/m/A.mp4", "/m/c.jpeg"});
    EXPECT_EQ(added, 4);
    // One notification covers the whole batch, not one for each path added.
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(library.items().size(), 4);
    EXPECT_EQ(names(library.items()), (QStringList{"a.mp4", "b.PNG", "A.mp4", "c.jpeg"}));
    EXPECT_EQ(library.items().at(0)->shelf, MediaShelf::video);
    // The extension is matched without regard to case, so "b.PNG" goes to the image shelf.
    EXPECT_EQ(library.items().at(1)->shelf, MediaShelf::image);
    EXPECT_FALSE(library.items().at(1)->favorite);
    // The time of adding is taken from the clock, so the test allows five seconds either way.
    EXPECT_LE(std::abs(library.items().at(0)->addedAt.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(store().getStringList(MediaLibrary::itemsKey)->size(), 4);

    // A known path and an unsupported one add nothing, so listeners must not be told of a change.
    EXPECT_EQ(library.registerPaths({"/m/a.mp4", "/m/readme.md"}), 0);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(MediaLibraryTest, RegisterWithNothingNewWritesNothing) {
    MediaLibrary library;
    library.load();
    EXPECT_EQ(library.registerPaths({"/m/x.doc"}), 0);
    // The key stays absent: neither loading an empty store nor a registration without result may
    // create it.
    EXPECT_FALSE(store().contains(MediaLibrary::itemsKey));
}

TEST_F(MediaLibraryTest, QueryFiltersByShelfFavouriteAndFileNameOnly) {
    MediaLibrary library;
    library.load();
    library.registerPaths({"/church/sunday.mp4", "/church/Logo.png", "/other/church_intro.mov", "/x/bg.jpg"});
    const QList<MediaLibraryItemPtr> items = library.items();
    // The items are shared pointers, so these entries of the copied list are the library's own and
    // can be passed back to it.
    library.toggleFavorite(items[1]);
    library.setShelf(items[3], MediaShelf::backgrounds);

    // Sorting by name is fixed here so that each check below varies only the filters.
    auto q = [&](bool fav, const QString& search, std::optional<MediaShelf> shelf) {
        QStringList n = names(library.query(fav, search, shelf, MediaSort::nameAZ));
        return n;
    };
    // A search of blanks is trimmed to nothing and filters nothing out. The name order ignores
    // case: a plain character comparison would put "Logo.png" first.
    EXPECT_EQ(q(false, "   ", std::nullopt), (QStringList{"bg.jpg", "church_intro.mov", "Logo.png", "sunday.mp4"}));
    EXPECT_EQ(q(false, " CHURCH ", std::nullopt), (QStringList{"church_intro.mov"}));  // not the folder
    EXPECT_EQ(q(true, "", std::nullopt), (QStringList{"Logo.png"}));
    EXPECT_EQ(q(false, "", MediaShelf::video), (QStringList{"church_intro.mov", "sunday.mp4"}));
    EXPECT_EQ(q(false, "", MediaShelf::backgrounds), (QStringList{"bg.jpg"}));
    // The filters must hold together: the only favourite is an image, so asking for favourites on
    // the video shelf finds nothing.
    EXPECT_EQ(q(true, "", MediaShelf::video), QStringList{});

    // No shelf means the whole catalogue. The image shelf counts 1 because "bg.jpg" was moved to
    // the backgrounds above.
    EXPECT_EQ(library.countOnShelf(std::nullopt), 4);
    EXPECT_EQ(library.countOnShelf(MediaShelf::image), 1);
    EXPECT_EQ(library.countOnShelf(MediaShelf::custom), 0);
    EXPECT_EQ(library.favoriteCount(), 1);
    // The catalogue keeps its own order.
    EXPECT_EQ(library.items(), items);
}

TEST_F(MediaLibraryTest, SortNewestAndLargest) {
    MediaLibrary library;
    library.load();
    const QString small = makeFile("small.mp4", 10);
    const QString large = makeFile("large.mp4", 5000);
    // This file is never created, yet its path can be registered: an entry does not need its file
    // to exist.
    const QString missing = dir_.filePath("missing.mp4");
    const QString medium = makeFile("medium.png", 300);
    library.registerPaths({small, large, missing, medium});
    const QList<MediaLibraryItemPtr> items = library.items();
    const QDateTime base = QDateTime::currentDateTime();
    // The times are set by hand because entries registered together would have nearly equal ones.
    // The offsets of -10, -30, -5 and -10 seconds leave one tie for the microseconds to settle.
    items[0]->addedAt = base.addSecs(-10);
    items[1]->addedAt = base.addSecs(-30);
    items[2]->addedAt = base.addSecs(-5);
    items[3]->addedAt = base.addSecs(-10);
    items[3]->addedAtMicros = 500;  // later than items[0] within the same millisecond

    EXPECT_EQ(names(library.query(false, "", std::nullopt, MediaSort::newest)),
              (QStringList{"missing.mp4", "medium.png", "small.mp4", "large.mp4"}));
    // The sizes are 5000, 300 and 10 bytes; the missing file has no size and goes last.
    EXPECT_EQ(names(library.query(false, "", std::nullopt, MediaSort::sizeLargest)),
              (QStringList{"large.mp4", "medium.png", "small.mp4", "missing.mp4"}));
    EXPECT_EQ(items[2]->fileSizeBytes(), std::nullopt);
    EXPECT_FALSE(items[2]->exists());
    EXPECT_EQ(items[1]->fileSizeBytes(), 5000);
}

TEST_F(MediaLibraryTest, RemoveTakesThatVeryEntry) {
    MediaLibrary library;
    library.load();
    library.registerPaths({"/m/a.mp4", "/m/b.mp4"});
    ChangeCounter spy(&library, &MediaLibrary::changed);
    // A copy with equal fields is not the entry itself. Removal goes by the pointer, so this call
    // leaves the list alone and notifies nobody.
    library.remove(std::make_shared<MediaLibraryItem>(*library.items().at(0)));
    EXPECT_EQ(spy.count(), 0);
    library.remove(library.items().at(0));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(names(library.items()), QStringList{"b.mp4"});
    EXPECT_EQ(store().getStringList(MediaLibrary::itemsKey)->size(), 1);
}

TEST_F(MediaLibraryTest, RoundTripThroughTheFileKeepsEveryField) {
    QDateTime when = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 6, 789));
    {
        MediaLibrary library;
        library.load();
        library.registerPaths({"/m/one, two.mp4", "/m/pic.gif"});
        // Writing a field directly does not go through the library, so both time fields are set
        // before the setShelf and toggleFavorite calls, whose saving then carries them into the
        // store.
        library.items()[0]->addedAt = when;
        library.items()[0]->addedAtMicros = 12;
        library.setShelf(library.items()[0], MediaShelf::introsBumpers);
        library.toggleFavorite(library.items()[1]);
        const QStringList stored = *store().getStringList(MediaLibrary::itemsKey);
        // The stored text joins both parts of the time: 789 milliseconds and 12 microseconds
        // become ".789012".
        EXPECT_TRUE(stored[0].contains(R"("addedAt":"2024-03-09T14:05:06.789012")")) << stored[0].toStdString();
    }
    // Values still held in memory must reach the file before the same path is opened again, or the
    // second library would not be tested against what was written.
    store().sync();
    PreferenceStore::usePath(iniPath_);
    MediaLibrary library;
    library.load();
    ASSERT_EQ(library.items().size(), 2);
    const MediaLibraryItemPtr first = library.items()[0];
    // The comma matters because the entries are stored as a list of strings: the path must not be
    // split at it.
    EXPECT_EQ(first->path, "/m/one, two.mp4");
    EXPECT_EQ(first->shelf, MediaShelf::introsBumpers);
    EXPECT_FALSE(first->favorite);
    EXPECT_EQ(first->addedAt, when);
    EXPECT_EQ(first->addedAtMicros, 12);
    EXPECT_TRUE(library.items()[1]->favorite);
    EXPECT_EQ(library.items()[1]->shelf, MediaShelf::image);
}

// A list with one entry is a case of its own, since in an INI file it can look just like a single
// value. It must still load as a list of one.
TEST_F(MediaLibraryTest, SingleEntryRoundTripsThroughTheFile) {
    {
        MediaLibrary library;
        library.load();
        library.registerPaths({"/m/only, one.mp4"});
    }
    store().sync();
    PreferenceStore::usePath(iniPath_);
    MediaLibrary library;
    library.load();
    ASSERT_EQ(library.items().size(), 1);
    EXPECT_EQ(library.items()[0]->path, "/m/only, one.mp4");
}

TEST(MediaLibraryItemTest, AddedAtText) {
    MediaLibraryItem item;
    item.path = "/a.mp4";
    item.addedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    // The milliseconds are padded to three digits, and the microseconds are left out while they
    // are zero. With 7 of them the fraction grows from ".006" to ".006007".
    EXPECT_EQ(item.addedAtText(), "2024-01-02T03:04:05.006");
    item.addedAtMicros = 7;
    EXPECT_EQ(item.addedAtText(), "2024-01-02T03:04:05.006007");
}

// One stored entry and how its reading ends: an item, no item without an error, or no item with an
// error.
struct EntryCase {
    const char* json;
    bool expectEntry;
    bool expectError;
    // Compared only when an item was read, so its value in the failing rows has no effect.
    MediaShelf shelf;
};

class MediaLibraryItemReadTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(MediaLibraryItemReadTest, Reads) {
    QString error;
    // A table row is parsed to an object first, so only the reading of the fields is under test
    // here, not the handling of broken JSON text.
    const std::optional<MediaLibraryItem> item =
        MediaLibraryItem::fromJson(QJsonDocument::fromJson(GetParam().json).object(), &error);
    EXPECT_EQ(item.has_value(), GetParam().expectEntry) << GetParam().json;
    EXPECT_EQ(!error.isEmpty(), GetParam().expectError) << GetParam().json;
    if (item) {
        EXPECT_EQ(item->shelf, GetParam().shelf) << GetParam().json;
    }
}

// An unknown or non-text shelf falls back to the one for the extension, so "/a.JPG" on "posters"
// becomes an image. A missing, null or empty path gives no item and no error. A wrong type in the
// path, the favourite flag or the time is an error, while null there counts as absent. Text that
// is no time, such as "yesterday", is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, MediaLibraryItemReadTest,
    ::testing::Values(EntryCase{R"({"path":"/a.mp4","shelf":"introsBumpers"})", true, false, MediaShelf::introsBumpers},
                      EntryCase{R"({"path":"/a.JPG","shelf":"posters"})", true, false, MediaShelf::image},
                      EntryCase{R"({"path":"/a.mp4","shelf":4})", true, false, MediaShelf::video},
                      EntryCase{R"({"path":"/a.mp4","favorite":null,"addedAt":null})", true, false, MediaShelf::video},
                      EntryCase{R"({"path":"/a.mp4","addedAt":"yesterday"})", true, false, MediaShelf::video},
                      EntryCase{R"({"shelf":"video"})", false, false, MediaShelf::video},
                      EntryCase{R"({"path":""})", false, false, MediaShelf::video},
                      EntryCase{R"({"path":null})", false, false, MediaShelf::video},
                      EntryCase{R"({"path":5})", false, true, MediaShelf::video},
                      EntryCase{R"({"path":"/a.mp4","favorite":"yes"})", false, true, MediaShelf::video},
                      EntryCase{R"({"path":"/a.mp4","favorite":1})", false, true, MediaShelf::video},
                      EntryCase{R"({"path":"/a.mp4","addedAt":20240101})", false, true, MediaShelf::video}));

// Month 13 does not exist, so the text cannot be parsed. The item is kept and takes the current
// time instead of being lost.
TEST(MediaLibraryItemTest, UnreadableAddedAtTakesTheTimeOfLoading) {
    const std::optional<MediaLibraryItem> item =
        MediaLibraryItem::fromJson(QJsonDocument::fromJson(R"({"path":"/a.mp4","addedAt":"2024-13-45"})").object());
    ASSERT_TRUE(item);
    EXPECT_LE(std::abs(item->addedAt.secsTo(QDateTime::currentDateTime())), 5);
}

TEST(MediaLibraryItemTest, AddedAtWithZoneIsReadAsLocalTime) {
    const std::optional<MediaLibraryItem> item = MediaLibraryItem::fromJson(
        QJsonDocument::fromJson(R"({"path":"/a.mp4","addedAt":"2024-06-01T12:00:00.250Z"})").object());
    ASSERT_TRUE(item);
    // The instant is compared in UTC, so the check holds in whatever time zone the test runs.
    EXPECT_EQ(item->addedAt.toUTC(), QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(item->addedAt.timeSpec(), Qt::LocalTime);
}

TEST_F(MediaLibraryTest, LoadSkipsEachUnreadableEntryAndKeepsIt) {
    // Six entries: the first and last are readable, the fifth has no path, and the other three
    // fail as broken text, as an array instead of an object, and by a wrong type.
    const QStringList stored{
        R"({"path":"/m/a.mp4","shelf":"video","favorite":true,"addedAt":"2024-01-01T10:00:00.000"})",
        "{not json",
        R"(["path"])",
        R"({"path":"/m/b.png","favorite":"yes"})",
        R"({"shelf":"video"})",
        R"({"path":"/m/c.png"})",
    };
    store().setStringList(MediaLibrary::itemsKey, stored);
    MediaLibrary library;
    ChangeCounter spy(&library, &MediaLibrary::changed);
    library.load();
    // Loading notifies once for the whole list, however many entries were skipped.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(names(library.items()), (QStringList{"a.mp4", "c.png"}));
    EXPECT_TRUE(library.items()[0]->favorite);
    // The three failing entries are kept aside word for word and in their order. The one without a
    // path is not among them, because it is skipped without an error.
    EXPECT_EQ(keptAsideList(MediaLibrary::itemsKey),
              (QStringList{stored[1], stored[2], stored[3]}));
    EXPECT_TRUE(Diagnostics::instance().lines().last().contains("3 stored entries under \"media_library_v1\""));

    // The next save writes the readable entries only; the path-less one is gone for good.
    library.toggleFavorite(library.items()[1]);
    EXPECT_EQ(store().getStringList(MediaLibrary::itemsKey)->size(), 2);
}

TEST_F(MediaLibraryTest, MissingKeyLoadsEmpty) {
    MediaLibrary library;
    // The result is already finished on return, so a caller has nothing to wait for when the key
    // is missing.
    EXPECT_TRUE(library.load().isFinished());
    EXPECT_TRUE(library.items().isEmpty());
    EXPECT_TRUE(keptAside(MediaLibrary::itemsKey).isEmpty());
}

}  // namespace
