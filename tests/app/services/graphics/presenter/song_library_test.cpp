/*
 * Checks the song library against a preference store kept in a temporary folder, then the helpers
 * that copy songs and read the shipped hymnal. The library tests tie together the songs in memory,
 * the changed signal and the text stored under SongLibrary::songsKey, which is compared with the
 * output of Song::encodeList. The store is one object shared by the whole process, so the fixture
 * points it at its own file before a test body runs. The hymnal is process-wide too, so its test
 * must be the first to read it, and it resets the asset root when done.
 */
#include "services/graphics/presenter/song_library.h"

#include "app/services/change_counter.h"
#include "presenter_test_support.h"
#include "services/graphics/presenter/app_assets.h"
#include "services/graphics/presenter/song_import.h"
#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "support/preference_folder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SongLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a store
        // path in a folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
    }
    static PreferenceStore& store() { return PreferenceStore::instance(); }
    // An empty optional means that the key was never written, which differs from a saved empty
    // library, whose text is "[]".
    static std::optional<QString> stored() { return store().getString(SongLibrary::songsKey); }

    // The title doubles as the id, so songs with equal titles share an id as well. Without lyrics
    // the song has no sections at all, rather than one empty section.
    static Song titled(const QString& title, const QString& lyrics = QString()) {
        Song song;
        song.id = title;
        song.title = title;
        if (!lyrics.isEmpty()) song.sections = {{"v", SongSectionType::verse, 1, lyrics}};
        return song;
    }

    PreferenceFolder dir;
};

TEST_F(SongLibraryTest, LoadAppendsStoredSongsAndNotifiesWithoutWriting) {
    const QString document = Song::encodeList({titled("A"), titled("B")});
    store().setString(SongLibrary::songsKey, document);
    SongLibrary library;
    ChangeCounter changes(&library, &SongLibrary::changed);
    library.load();
    ASSERT_EQ(library.songs().size(), 2);
    EXPECT_EQ(library.songs()[1]->title, "B");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored(), document);

    SongLibrary empty;
    ChangeCounter emptyChanges(&empty, &SongLibrary::changed);
    // The store now looks at a file without the key. Loading nothing still notifies once, but it
    // must not save an empty list, so the key has to stay absent.
    PreferenceStore::usePath(dir.filePath("other.ini"));
    empty.load();
    EXPECT_TRUE(empty.songs().isEmpty());
    EXPECT_EQ(emptyChanges.count(), 1);
    EXPECT_FALSE(stored());
}

TEST_F(SongLibraryTest, AnUnreadableDocumentIsKeptAsideAndOnlyWhatCannotBeReadIsDropped) {
    struct Case {
        QString bad;
        int songs;  // what still loads: a bad section drops only itself
    };
    // The first two documents are not a JSON list and give no songs. The third has one section
    // whose number is a string: Song::decodeList rejects that whole text, while load() keeps the
    // song and loses only the section.
    const Case cases[] = {{QStringLiteral("{}"), 0},
                          {QStringLiteral("not json"), 0},
                          {QStringLiteral(R"([{"sections":[{"number":"2"}]}])"), 1}};
    const auto copies = [&] { return keptAsideCopiesOf(SongLibrary::songsKey, store().keys()); };
    for (const Case& c : cases) {
        store().setString(SongLibrary::songsKey, c.bad);
        // Copies left by the previous case go before load() runs, so the single copy counted below
        // belongs to this document.
        for (const QString& copy : copies()) store().remove(copy);
        SongLibrary library;
        library.load();
        EXPECT_EQ(library.songs().size(), c.songs) << c.bad.toStdString();
        ASSERT_EQ(copies().size(), 1) << c.bad.toStdString();
        EXPECT_EQ(store().getString(copies().first()), c.bad);
        library.create();  // the next save replaces the key, the copy stays
        ASSERT_EQ(copies().size(), 1) << c.bad.toStdString();
        EXPECT_EQ(store().getString(copies().first()), c.bad);
    }
}

TEST_F(SongLibraryTest, CreateMakesANewSongWithVerseAndChorus) {
    SongLibrary library;
    ChangeCounter changes(&library, &SongLibrary::changed);
    const SongPtr song = library.create();
    EXPECT_EQ(song->title, "New song");
    ASSERT_EQ(song->sections.size(), 2);
    EXPECT_EQ(song->sections[0].type, SongSectionType::verse);
    EXPECT_EQ(song->sections[0].number, 1);
    EXPECT_EQ(song->sections[1].type, SongSectionType::chorus);
    EXPECT_FALSE(song->sections[1].number);
    EXPECT_EQ(song->arrangement, (QStringList{song->sections[0].id, song->sections[1].id}));
    const QSet<QString> ids{song->id, song->sections[0].id, song->sections[1].id};
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored(), Song::encodeList({*song}));
}

TEST_F(SongLibraryTest, NewIdsAreBase36TimeAndNeverRepeat) {
    SongLibrary library;
    QSet<QString> ids;
    QString previous;
    // Many of these calls can fall within the same clock tick, so the ids rise strictly only if
    // newId() does more than return the current time.
    for (int i = 0; i < 2000; ++i) {
        const QString id = library.newId();
        bool ok = false;
        const qint64 micros = id.toLongLong(&ok, 36);
        ASSERT_TRUE(ok) << id.toStdString();
        // Parsing alone would also accept capitals or leading zeros. Writing the number out again
        // requires the one canonical lower-case form.
        EXPECT_EQ(id, QString::number(micros, 36));
        EXPECT_GT(micros, 1600000000000000LL);
        ids.insert(id);
        if (!previous.isEmpty()) {
            EXPECT_GT(micros, previous.toLongLong(nullptr, 36));
        }
        previous = id;
    }
    EXPECT_EQ(ids.size(), 2000);
}

TEST_F(SongLibraryTest, EditAndRemoveNotifyAndRewriteTheDocument) {
    SongLibrary library;
    const SongPtr first = library.create();
    const SongPtr second = library.create();
    // This copies the list but not the songs: an edit shows through its pointers, while a later
    // removal leaves its length at two.
    const QList<SongPtr> before = library.songs();
    ChangeCounter changes(&library, &SongLibrary::changed);
    library.edit(first, [](Song& s) { s.title = "Renamed"; });
    EXPECT_EQ(before.first()->title, "Renamed");  // the list hands out the library's own songs
    EXPECT_TRUE(stored()->contains("Renamed"));
    library.remove(second);
    EXPECT_EQ(library.songs().size(), 1);
    EXPECT_EQ(before.size(), 2);
    EXPECT_EQ(stored(), Song::encodeList({*first}));
    // Removing an absent song is silent, so the two notifications counted next come from the one
    // edit and the one real removal.
    library.remove(second);  // not in the library any more
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SongLibraryTest, AddAllSkipsTitlesAlreadyThereOrEarlierInTheCall) {
    SongLibrary library;
    library.addAll({titled("holy holy holy")});
    const QString before = *stored();
    ChangeCounter changes(&library, &SongLibrary::changed);

    // Both titles reduce to the key "holy holy holy". When nothing is added, there is neither a
    // notification nor a write.
    EXPECT_EQ(library.addAll({titled("Holy, Holy, Holy!")}), 0);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(stored(), before);

    // "Amazing Grace" is added and "amazing  grace!" repeats its key. "!!!" is added under the
    // empty key, which the Greek title then repeats, so two of four go in, with one notification
    // for the batch.
    EXPECT_EQ(library.addAll({titled("Amazing Grace"), titled("amazing  grace!"), titled("!!!"), titled(QString::fromUtf8("Ωμέγα"))}), 2);
    EXPECT_EQ(changes.count(), 1);
    ASSERT_EQ(library.songs().size(), 3);
    EXPECT_EQ(library.songs()[1]->title, "Amazing Grace");
    EXPECT_EQ(library.songs()[2]->title, "!!!");  // every title without a-z or 0-9 shares one key
    // hasTitle() compares whole keys: the hyphen becomes a space and matches, but a single word
    // out of a title does not.
    EXPECT_TRUE(library.hasTitle("AMAZING-GRACE"));
    EXPECT_FALSE(library.hasTitle("Grace"));
}

TEST_F(SongLibraryTest, SearchLooksAtTitleAuthorAndLyrics) {
    SongLibrary library;
    Song byAuthor = titled("Be Still");
    byAuthor.author = "Katharina von Schlegel";
    library.addAll({titled("Amazing Grace"), titled("Come Thou Fount", "Tune my heart to sing thy grace"), byAuthor,
                    titled("Abide with Me")});
    auto titles = [&](const QString& query) {
        QStringList found;
        for (const SongPtr& song : library.search(query)) found.append(song->title);
        return found;
    };
    EXPECT_EQ(titles("  ").size(), 4);
    // The query is trimmed and its case ignored. The second song matches through its lyrics alone,
    // and the results keep the library's order.
    EXPECT_EQ(titles(" GRACE "), (QStringList{"Amazing Grace", "Come Thou Fount"}));
    EXPECT_EQ(titles("schlegel"), QStringList{"Be Still"});
    EXPECT_TRUE(titles("nothing like this").isEmpty());
}

TEST(SongImportTest, TitleKeys) {
    // The accented title is split into two literals because a hex escape swallows every hex digit
    // after it, the final "a" included. The accented letter counts as a separator, hence "mar a".
    const std::pair<const char*, const char*> cases[] = {
        {"Amazing Grace!", "amazing grace"}, {"amazing  grace", "amazing grace"},
        {"  10,000 Reasons ", "10 000 reasons"}, {"Ave Mar\xc3\xad" "a", "ave mar a"},
        {"!!!", ""}, {"", ""},
    };
    for (const auto& [title, key] : cases) EXPECT_EQ(SongImport::titleKey(QString::fromUtf8(title)), key) << title;
}

TEST(SongImportTest, CopyOfGivesFreshIdsAndDropsDanglingArrangementEntries) {
    Song song;
    song.id = "song";
    song.title = "T";
    song.author = "A";
    song.ccli = "123";
    song.sections = {{"v", SongSectionType::verse, 1, "one"}, {"c", SongSectionType::chorus, {}, "two"}};
    song.arrangement = {"v", "missing", "c", "v"};
    const Song original = song;
    const Song copy = SongImport::copyOf(song, countingIds());
    EXPECT_EQ(song, original);
    // The counter shows the order in which ids are asked for: the sections first, then the song.
    // The arrangement is translated through them, so v, missing, c, v becomes id1, id2, id1.
    EXPECT_EQ(copy.sections[0].id, "id1");
    EXPECT_EQ(copy.sections[1].id, "id2");
    EXPECT_EQ(copy.id, "id3");
    EXPECT_EQ(copy.arrangement, (QStringList{"id1", "id2", "id1"}));
    EXPECT_EQ(copy.sections[1].text, "two");
    EXPECT_EQ(copy.sections[0].number, 1);
    EXPECT_EQ(copy.title, "T");
    EXPECT_EQ(copy.author, "A");
    EXPECT_EQ(copy.ccli, "123");
}

// One test, because the hymnal is read once per process.
TEST(SongImportTest, HymnalFailsWhileUnreadableThenIsReadOnceFromTheShippedAsset) {
    QTemporaryDir empty;
    app_assets::setRoot(empty.path());
    const QFuture<QList<Song>> missing = SongImport::hymns();
    // A future that is already finished without a failure means that the hymnal was cached
    // earlier. One that has already failed is fine, and failureOf() is asked only once the future
    // has finished.
    ASSERT_FALSE(missing.isFinished() && failureOf(missing).isEmpty())
        << "nothing else in this program may read the hymnal before this test: it is read once per process";
    ASSERT_TRUE(waitFor(missing));
    EXPECT_TRUE(failureOf(missing).startsWith("The hymnal could not be read"));

    // The failed read must not be remembered, or this second attempt would fail too. The
    // environment variable has to be set, since without it the root would be just "/bin".
    app_assets::setRoot(qEnvironmentVariable("FENNIX_BINARY_DIR") + "/bin");
    const QFuture<QList<Song>> first = SongImport::hymns();
    const QFuture<QList<Song>> second = SongImport::hymns();  // shares the read under way
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(waitFor(second));
    const QList<Song> hymns = first.result();
    EXPECT_EQ(second.result(), hymns);
    ASSERT_GE(hymns.size(), 5);
    // Keys must differ between hymns, because addAll() would skip a hymn whose key is already
    // taken.
    QSet<QString> keys;
    for (const Song& hymn : hymns) {
        keys.insert(SongImport::titleKey(hymn.title));
        EXPECT_FALSE(hymn.slides().isEmpty()) << hymn.title.toStdString();
        for (const QString& id : hymn.arrangement) EXPECT_TRUE(hymn.section(id)) << hymn.title.toStdString();
    }
    EXPECT_EQ(keys.size(), hymns.size());
    EXPECT_TRUE(keys.contains("amazing grace"));

    // With the root back at the empty folder a new read would fail, so a result that is ready at
    // once can only come from memory.
    app_assets::setRoot(empty.path());
    const QFuture<QList<Song>> cached = SongImport::hymns();
    EXPECT_TRUE(cached.isFinished());
    EXPECT_EQ(cached.result(), hymns);
    app_assets::setRoot(QString());
}

}  // namespace
