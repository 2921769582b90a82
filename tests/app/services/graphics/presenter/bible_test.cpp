/*
 * Runs the Bible service on small JSON translations written to a temporary folder, so that
 * expected verses, neighbours and errors can be worked out from the fixture. A test asks for a
 * load or a selection, waits for its future and then queries books, references, searches and
 * slides directly; until a load has succeeded those answers are empty. The asset root and the
 * preference store are shared by the whole process, so they are pointed at the test's own folder
 * before anything loads. The last test uses the exported King James text instead.
 */
#include "services/graphics/presenter/bible.h"

#include "app/services/change_counter.h"
#include "presenter_test_support.h"
#include "services/graphics/presenter/app_assets.h"
#include "services/store/preference_store.h"
#include "support/preference_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A book whose chapter k holds versesPerChapter[k - 1] verses, each "<abbr> c:v in the beginning".
json book(const char* name, const char* abbr, std::vector<int> versesPerChapter) {
    json chapters = json::array();
    for (size_t c = 0; c < versesPerChapter.size(); ++c) {
        json verses = json::array();
        for (int v = 1; v <= versesPerChapter[c]; ++v)
            verses.push_back(std::string(abbr) + " " + std::to_string(c + 1) + ":" + std::to_string(v) + " in the beginning");
        chapters.push_back(verses);
    }
    return {{"n", name}, {"a", abbr}, {"c", chapters}};
}

// A failed ASSERT leaves just this helper, so the calling test still runs its remaining lines and
// may report further failures.
void ready(const QFuture<void>& future) {
    ASSERT_TRUE(waitFor(future));
    ASSERT_EQ(failureOf(future), "");
}

// Giving "none" for an absent reference lets the tables below state a verse and no verse in the
// same column.
QString labelOf(const std::optional<BibleRef>& ref) { return ref ? ref->label() : QStringLiteral("none"); }

const char* const romans828 = "And we know that all things work together for good";

class BibleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("assets/bible"));
        PreferenceStore::usePath(dir.filePath("prefs.ini"));
        app_assets::setRoot(dir.path());

        json romans = book("Romans", "Rom", {2, 2, 2, 2, 2, 2, 2, 30});
        // The indexes count from zero, so [7][27] is Romans 8:28. Its wording differs from the
        // generated verses, which lets a search find it alone.
        romans["c"][7][27] = romans828;
        write("kjv", {{"books", {book("Genesis", "Gen", {3, 2}), book("1 Samuel", "1Sam", {2, 2, 5}),
                                 book("John", "John", {1, 1, 16}), romans, book("Jude", "Jude", {3})}}});
        // Genesis 1 is one verse shorter here than in kjv, and the books stop after 1 Samuel; the
        // remap test needs both differences. The "extra" key shows that unknown keys do not stop a
        // load.
        write("web", {{"books", {book("Genesis", "Gen", {2, 2}), book("1 Samuel", "1Sam", {2, 2, 5})}}, {"extra", 1}});
        // The first book has no chapters and the first chapter of Genesis has no verses, so both
        // kinds of emptiness come before the one verse there is.
        write("asv", {{"books", {{{"n", "Empty"}, {"a", "E"}, {"c", json::array()}},
                                 {{"n", "Genesis"}, {"a", "Gen"}, {"c", {json::array(), {"In the beginning"}}}}}}});
    }
    // The root outlives the fixture, so it is reset here; otherwise later tests would look in a
    // folder that has been removed.
    void TearDown() override { app_assets::setRoot(QString()); }

    void write(const QString& id, const json& document) { writeText(id, QByteArray::fromStdString(document.dump())); }
    void writeText(const QString& id, const QByteArray& text) {
        QFile file(dir.filePath("assets/bible/" + id + ".json"));
        // Truncate lets a test replace a translation that SetUp wrote. The file closes when the
        // function returns, so a load started afterwards sees the whole text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    PreferenceFolder dir;
    // This object exists before SetUp has set the asset root and the preference path, so no load
    // may be asked for until SetUp has run.
    Bible bible;
};

TEST(BibleTranslationTest, TheEightInOrder) {
    QStringList ids;
    QStringList abbrs;
    for (const BibleTranslation& t : BibleTranslation::all()) {
        ids.append(t.id);
        abbrs.append(t.abbr);
    }
    EXPECT_EQ(ids, (QStringList{"kjv", "web", "akjv", "asv", "bbe", "ylt", "darby", "webster"}));
    EXPECT_EQ(abbrs, (QStringList{"KJV", "WEB", "AKJV", "ASV", "BBE", "YLT", "Darby", "WBT"}));
    // The two escaped bytes are the UTF-8 form of the middle dot, hence fromUtf8.
    EXPECT_EQ(BibleTranslation::all().first().note, QString::fromUtf8("1611 \xc2\xb7 the classic"));
    EXPECT_EQ(BibleTranslation::byId("webster")->name, "Webster's Bible");
    EXPECT_EQ(BibleTranslation::byId("darby")->asset(), "assets/bible/darby.json");
    // Ids are matched with their case, and an unknown one gives a null pointer that callers must
    // check before use.
    EXPECT_EQ(BibleTranslation::byId("KJV"), nullptr);
}

TEST_F(BibleTest, NothingAnswersBeforeTheTranslationIsLoaded) {
    EXPECT_TRUE(bible.books().isEmpty());
    EXPECT_FALSE(bible.parseReference("Romans 8:28"));
    EXPECT_FALSE(bible.bookByName("Romans"));
    EXPECT_TRUE(bible.search("beginning").isEmpty());
    // The current id and abbreviation already name the default translation, although none of its
    // text is in memory.
    EXPECT_EQ(bible.currentId(), "kjv");
    EXPECT_EQ(bible.translationAbbr(), "KJV");
}

TEST_F(BibleTest, LoadsOffTheUiThreadOnceForEveryRequestUnderWay) {
    ChangeCounter changes(&bible, &Bible::changed);
    const QFuture<void> first = bible.ensureLoaded();
    // This request comes while the first may still be loading and joins it: both futures finish,
    // yet changed is counted once.
    const QFuture<void> second = bible.ensureLoaded();
    ready(first);
    ready(second);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(bible.books().size(), 5);
    EXPECT_EQ(bible.books()[1].name, "1 Samuel");
    EXPECT_EQ(bible.books()[1].index, 1);
    // Index 7 is chapter 8, the one with 30 verses, because the lists count from zero while
    // references count from one.
    EXPECT_EQ(bible.books()[3].chapters[7].size(), 30);
    EXPECT_TRUE(bible.ensureLoaded().isFinished());  // served from memory
}

// The book may be shortened from its end but not its start, so "Jo" finds John and "Sam" finds
// nothing. A space must follow it, and a no-break space will do. A missing verse means verse 1,
// and whatever follows the first verse number is ignored, such as the end of a range.
TEST_F(BibleTest, References) {
    ready(bible.ensureLoaded());
    // Numbers outside the book are moved to the nearest one it has: 0:0 becomes 1:1, and verse 99
    // of a chapter of three becomes 3. A number too long to read counts as 1, not as the last:
    // John 3 has 16 verses, yet the long verse number gives 3:1.
    const std::pair<const char*, const char*> cases[] = {
        {"Romans 8:28", "Romans 8:28"},
        {"Romans 8:28-30", "Romans 8:28"},
        {"Romans 8:28 is a favourite", "Romans 8:28"},
        {"John 3", "John 3:1"},
        {"Romans 8:", "Romans 8:1"},
        {"John3:16", "none"},
        {"1 Samuel 3:4", "1 Samuel 3:4"},
        {"1Sam 3:4", "1 Samuel 3:4"},
        {"Sam 3:4", "none"},
        {"Genesis 0:0", "Genesis 1:1"},
        {"Genesis 9:1", "Genesis 2:1"},
        {"Genesis 1:99", "Genesis 1:3"},
        {"John 1234567890123456789012345:2", "John 1:1"},
        {"John 3:1234567890123456789012345", "John 3:1"},
        {"  rom 8:28", "Romans 8:28"},
        {"ROM 8", "Romans 8:1"},
        {"Jo 3:16", "John 3:16"},
        {"Ju 1:2", "Jude 1:2"},
        {"\xc2\xa0Romans\xc2\xa0" "8:28", "Romans 8:28"},
        {"Genesis", "none"},
        {"Revelation 1:1", "none"},
        {"", "none"},
    };
    for (const auto& [text, label] : cases)
        EXPECT_EQ(labelOf(bible.parseReference(QString::fromUtf8(text))), label) << text;
    EXPECT_EQ(bible.parseReference("Romans 8:28")->text(), romans828);
}

TEST_F(BibleTest, BookByName) {
    ready(bible.ensureLoaded());
    // A name may be cut short but an abbreviation must be whole: "1sam" and "1 s" find 1 Samuel,
    // "1sa" does not. Where several books fit, as John and Jude do for "j", the first in book
    // order wins. Blank text fits none, although it would be the start of every name.
    const std::pair<const char*, const char*> cases[] = {
        {"ROMANS", "Romans"}, {" rom ", "Romans"}, {"1sam", "1 Samuel"}, {"1 s", "1 Samuel"},
        {"j", "John"},        {"jud", "Jude"},     {"1sa", "none"},      {"", "none"}, {"   ", "none"},
    };
    for (const auto& [name, found] : cases) {
        const std::optional<BibleBook> book = bible.bookByName(name);
        EXPECT_EQ(book ? book->name : QStringLiteral("none"), found) << name;
    }
}

// Stepping back into a chapter lands on its last verse: from Genesis 2:1 to 1:3, and from Jude 1:1
// to Romans 8:30, the end of the book before. The first and the last verse of the translation have
// no neighbour on their outer side.
TEST_F(BibleTest, NextAndPreviousCrossChaptersAndBooks) {
    ready(bible.ensureLoaded());
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // reference, next, previous
        {"Genesis 1:1", "Genesis 1:2", "none"},
        {"Genesis 1:3", "Genesis 2:1", "Genesis 1:2"},
        {"Genesis 2:1", "Genesis 2:2", "Genesis 1:3"},
        {"Genesis 2:2", "1 Samuel 1:1", "Genesis 2:1"},
        {"1 Samuel 1:1", "1 Samuel 1:2", "Genesis 2:2"},
        {"Romans 8:28", "Romans 8:29", "Romans 8:27"},
        {"Jude 1:1", "Jude 1:2", "Romans 8:30"},
        {"Jude 1:3", "none", "Jude 1:2"},
    };
    for (const auto& [text, next, previous] : cases) {
        const std::optional<BibleRef> ref = bible.parseReference(text);
        ASSERT_TRUE(ref) << text;
        EXPECT_EQ(labelOf(bible.next(*ref)), next) << text;
        EXPECT_EQ(labelOf(bible.previous(*ref)), previous) << text;
    }
}

TEST_F(BibleTest, EmptyBooksAndChaptersGiveNoReference) {
    ready(bible.select("asv"));
    const BibleBooks books = bible.books();
    ASSERT_EQ(books.size(), 2);
    // Out-of-range numbers are moved to the nearest verse, but a book without chapters or a
    // chapter without verses has none to move to. On the last such line below, verse 5 becomes 1,
    // the one verse of chapter 2.
    EXPECT_FALSE(bible.at(books[0], 1, 1));
    EXPECT_FALSE(bible.at(books[1], 1, 1));
    const std::optional<BibleRef> only = bible.at(books[1], 2, 5);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->label(), "Genesis 2:1");
    EXPECT_FALSE(bible.previous(*only));  // the chapter before is empty
    EXPECT_FALSE(bible.next(*only));
    // A reference built by hand, without going through at, gets the same answer.
    EXPECT_FALSE(bible.previous(BibleRef{books[1], 2, 1}));
}

TEST_F(BibleTest, RemapKeepsTheBookPositionAndClamps) {
    ready(bible.ensureLoaded());
    // The three references must be taken before the switch, because parsing works on the current
    // translation and web has no John to find.
    const BibleRef lastOfChapter = *bible.parseReference("Genesis 1:3");
    const BibleRef samuel = *bible.parseReference("1 Samuel 3:4");
    const BibleRef john = *bible.parseReference("John 3:16");
    ready(bible.select("web"));
    // Genesis stays at its position in the book list, and verse 3 becomes 2 because chapter 1 has
    // just two verses here. The text is the new translation's as well.
    EXPECT_EQ(labelOf(bible.remap(lastOfChapter)), "Genesis 1:2");
    EXPECT_EQ(bible.remap(lastOfChapter)->text(), "Gen 1:2 in the beginning");
    EXPECT_EQ(labelOf(bible.remap(samuel)), "1 Samuel 3:4");
    // John is at index 2, while web's two books end at index 1. A missing book is not replaced by
    // the nearest one, as a verse is.
    EXPECT_FALSE(bible.remap(john));  // the translation has fewer books
}

TEST_F(BibleTest, SearchNeedsThreeCharactersAndStopsAtSixty) {
    ready(bible.ensureLoaded());
    // The length is counted after trimming, so two letters give nothing, although they occur in
    // every verse.
    EXPECT_TRUE(bible.search(" th ").isEmpty());
    const QList<BibleRef> common = bible.search("  THE  ");
    ASSERT_EQ(common.size(), Bible::searchLimit);
    EXPECT_EQ(common.first().label(), "Genesis 1:1");
    // Genesis has 3 + 2 verses, so the sixth hit, index 5, is the first one of the next book.
    EXPECT_EQ(common[5].label(), "1 Samuel 1:1");
    // Canonical order: 5 Genesis, 9 Samuel, 18 John, 14 Romans 1-7 and the rest from Romans 8.
    EXPECT_EQ(common.last().label(), "Romans 8:14");
    // Case does not matter, and "together" occurs in the one verse that SetUp replaced.
    const QList<BibleRef> rare = bible.search("TOGETHER");
    ASSERT_EQ(rare.size(), 1);
    EXPECT_EQ(rare.first().label(), "Romans 8:28");
}

TEST_F(BibleTest, SlideCarriesTheTranslationsAbbreviation) {
    ready(bible.ensureLoaded());
    const BibleRef ref = *bible.parseReference("Romans 8:28");
    // The slide's last field, reference, holds the translation's abbreviation; the place of the
    // verse is in label.
    EXPECT_EQ(bible.slideFor(ref), (PresenterSlide{"Romans 8:28", romans828, "KJV"}));
    ready(bible.select("web"));
    EXPECT_EQ(bible.slideFor(*bible.parseReference("Genesis 1:1")).reference, "WEB");
}

TEST_F(BibleTest, SelectionIsStoredAndTheStoredChoiceReadOnce) {
    ready(bible.select("web"));
    EXPECT_EQ(bible.currentId(), "web");
    EXPECT_EQ(PreferenceStore::instance().getString(Bible::translationKey), "web");

    // A new object acts as a restarted program: it has no text in memory and takes its translation
    // from the stored id at its first load.
    Bible restarted;
    ready(restarted.ensureLoaded());
    EXPECT_EQ(restarted.currentId(), "web");
    EXPECT_EQ(restarted.books().size(), 2);

    PreferenceStore::instance().setString(Bible::translationKey, "kjv");
    ready(restarted.ensureLoaded());
    EXPECT_EQ(restarted.currentId(), "web");  // the stored choice is read once per process

    // The three values fail in different ways: "ylt" is a known translation without a file,
    // "nonsense" is no id at all, and "WEB" has the wrong case. Each ends in the default kjv with
    // its five books, and the load still succeeds.
    for (const char* stored : {"ylt", "nonsense", "WEB"}) {
        PreferenceStore::instance().setString(Bible::translationKey, stored);
        Bible fresh;
        ready(fresh.ensureLoaded());
        EXPECT_EQ(fresh.currentId(), "kjv") << stored;
        EXPECT_EQ(fresh.books().size(), 5) << stored;
    }
}

TEST_F(BibleTest, ChoosingATranslationThatIsNotInstalledKeepsTheCurrentOne) {
    // Starting from web, not the default, shows that a failed choice keeps the current translation
    // and does not fall back to kjv.
    ready(bible.select("web"));
    ChangeCounter changes(&bible, &Bible::changed);
    const QFuture<void> missing = bible.select("akjv");
    ASSERT_TRUE(waitFor(missing));
    EXPECT_EQ(failureOf(missing), "This translation is not installed on this computer.");
    EXPECT_EQ(bible.currentId(), "web");
    EXPECT_EQ(PreferenceStore::instance().getString(Bible::translationKey), "web");
    // An unknown id is dropped at once with a finished future, unlike a known translation without
    // a file, whose future fails with a message.
    EXPECT_TRUE(bible.select("bogus").isFinished());
    EXPECT_EQ(bible.currentId(), "web");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(Bible::isInstalled("akjv"));
    EXPECT_TRUE(Bible::isInstalled("asv"));
}

TEST_F(BibleTest, TheSelectionAskedForLastWins) {
    ready(bible.ensureLoaded());
    const QFuture<void> slow = bible.select("web");  // still loading
    const QFuture<void> quick = bible.select("kjv");  // already in memory
    // The older load is waited for as well, so the checks below run after it has finished. Its
    // late result must change neither the current translation nor the stored id, since kjv was
    // chosen after it.
    ready(slow);
    ready(quick);
    EXPECT_EQ(bible.currentId(), "kjv");
    EXPECT_EQ(PreferenceStore::instance().getString(Bible::translationKey), "kjv");
}

TEST_F(BibleTest, ADamagedFileFailsCachesNothingAndIsTriedAgain) {
    // Each text breaks one rule of the format. The messages count books from one, so the first
    // book in the list is "book 1".
    const std::pair<const char*, const char*> damaged[] = {
        {"not json", "not JSON"},
        {"[]", "not an object"},
        {R"({"books":{}})", "no list of books"},
        {R"({"books":[{"n":"Genesis","a":"Gen","c":[["ok"],[1]]}]})", "book 1 has a verse that is not a text"},
        {R"({"books":[{"n":"Genesis","c":[]}]})", "book 1 has no name or abbreviation"},
    };
    for (const auto& [text, reason] : damaged) {
        writeText("kjv", text);
        // The same object is asked each time, so each round also shows that the failure before it
        // was not remembered: a new reason can appear just if the file is read again.
        const QFuture<void> load = bible.ensureLoaded();
        ASSERT_TRUE(waitFor(load));
        EXPECT_TRUE(failureOf(load).contains(reason)) << text << " -> " << failureOf(load).toStdString();
        EXPECT_TRUE(bible.books().isEmpty());
    }
    QFile::remove(dir.filePath("assets/bible/kjv.json"));
    const QFuture<void> missing = bible.ensureLoaded();
    ASSERT_TRUE(waitFor(missing));
    EXPECT_EQ(failureOf(missing), QStringLiteral("This translation is not installed on this computer."));
    // A good file in the same place is enough to recover; neither a new object nor a new selection
    // is needed.
    write("kjv", {{"books", {book("Genesis", "Gen", {1})}}});
    ready(bible.ensureLoaded());
    EXPECT_EQ(bible.books().size(), 1);
}

// The King James Version exported at build time from the installed SWORD module.
TEST(BibleShippedTextTest, KingJamesVersion) {
    const QString bin = qEnvironmentVariable("FENNIX_BINARY_DIR") + "/bin";
    ASSERT_TRUE(QFile::exists(bin + "/assets/bible/kjv.json"))
        << "the KJV was not exported: scripts/install-deps.sh installs the SWORD packages it is made from";
    PreferenceFolder prefs;
    // Preferences come from the test's own folder, so a translation chosen elsewhere on this
    // computer does not decide what is loaded here.
    PreferenceStore::usePath(prefs.filePath("prefs.ini"));
    app_assets::setRoot(bin);
    Bible bible;
    const QFuture<void> load = bible.ensureLoaded();
    // The wait limit is given explicitly because this load reads a whole Bible, not a handful of
    // verses.
    ASSERT_TRUE(waitFor(load, 120000));
    ASSERT_EQ(failureOf(load), "");
    const BibleBooks books = bible.books();
    ASSERT_EQ(books.size(), 66);
    EXPECT_EQ(books.first().name, "Genesis");
    EXPECT_EQ(books.last().name, "Revelation");
    int verses = 0;
    for (const BibleBook& b : books)
        for (const QStringList& chapter : b.chapters) verses += int(chapter.size());
    // The total catches verses lost or split during the export, which the number of books would
    // not show.
    EXPECT_EQ(verses, 31102);
    const PresenterSlide slide = bible.slideFor(*bible.parseReference("Romans 8:28"));
    EXPECT_EQ(slide.label, "Romans 8:28");
    EXPECT_TRUE(slide.text.startsWith("And we know that all things work together for good")) << slide.text.toStdString();
    EXPECT_EQ(slide.reference, "KJV");
    EXPECT_EQ(labelOf(bible.parseReference("1 Samuel 3:4")), "1 Samuel 3:4");
    // Malachi 4:6 is the last verse of the Old Testament, so this step crosses both a book and the
    // border between the testaments.
    EXPECT_EQ(labelOf(bible.next(*bible.parseReference("Malachi 4:6"))), "Matthew 1:1");
    EXPECT_TRUE(bible.parseReference("John 3:16")->text().startsWith("For God so loved the world"));
    // The second translation is optional, so its checks run just where its file is present.
    if (Bible::isInstalled("web")) {
        ready(bible.select("web"));
        EXPECT_EQ(bible.books().size(), 66);
        // Index 39 follows the 39 books of the Old Testament. Moving a verse between translations
        // goes by position, so the positions have to agree.
        EXPECT_EQ(bible.books()[39].name, "Matthew");  // the same canon as every translation
    }
    app_assets::setRoot(QString());
}

}  // namespace
