// The presenter screens' decisions: colours and their names, status texts, ticker rows, song and
// hymn rows, the import notice, the editor's arrangement, the graphics stepper, overlay rows,
// the throttled store writes and the cached Bible search.
#include "screens/presenter/commit_throttle.h"
#include "screens/presenter/lower_third_rules.h"
#include "screens/presenter/overlay_summary.h"
#include "screens/presenter/presenter_rules.h"
#include "screens/presenter/song_rules.h"
#include "services/graphics/presenter/bible.h"
#include "services/graphics/presenter/bible_search_index.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace lt = lower_third_rules;

// Checks the decisions behind the presenter screens as plain functions, without building a widget,
// largely as tables of input and expected result. Texts, names and flags are compared exactly,
// since the screens show them and other tests find widgets by them. The throttle and the Bible
// search index at the end keep state between calls, so the order of steps in their tests is part
// of what is checked.
TEST(LowerThirdRules, HexFieldReadsSixDigitsWithOrWithoutHash) {
    const struct {
        const char* text;
        // An empty result means the text is not a colour. It has to differ from black, which is a
        // valid answer: "000000" gives 0xFF000000.
        std::optional<quint32> colour;
    } cases[] = {
        {"ffbf00", 0xFFFFBF00u},   {"#FFBF00", 0xFFFFBF00u}, {"  #0d6fb2 ", 0xFF0D6FB2u}, {"000000", 0xFF000000u},
        {"0xFFBF00", std::nullopt}, {"#FFF", std::nullopt},   {"#GGGGGG", std::nullopt},  {"", std::nullopt},
        {"##FFBF00", std::nullopt}, {"#FFBF001", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lt::parseHex(QString::fromUtf8(c.text)), c.colour) << c.text;
}

TEST(LowerThirdRules, ColoursAreUnsignedInTextAndNames) {
    EXPECT_EQ(lt::hexText(0xFFFFBF00u), "#FFBF00");
    // Leading zeros must stay, so that the text has six digits again and can be read back by
    // parseHex().
    EXPECT_EQ(lt::hexText(0xFF00000Fu), "#00000F");
    EXPECT_EQ(lt::colourSquareName(0xFFFFBF00u), "lt-color-ffffbf00");
    EXPECT_EQ(lt::hexFieldName(0xFFFFBF00u), "lt-color-hex-4294950656");
    // A colour read back from a store as a signed number keeps its unsigned name.
    const qint64 storedSigned = qint32(0xFFFFBF00u);
    // As a signed 32-bit number the colour is -16640; turned back to quint32 it is 4294950656
    // again, so the name comes out the same.
    EXPECT_EQ(lt::hexFieldName(quint32(storedSigned)), "lt-color-hex-4294950656");
    for (quint32 c : lt::themeColours()) {
        EXPECT_FALSE(lt::colourSquareName(c).contains(QStringLiteral("lt-color--")));
        // The prefix "lt-color-hex-" is 13 characters long, so mid(13) is the number alone and a
        // minus sign there would mean a signed value.
        EXPECT_FALSE(lt::hexFieldName(c).mid(13).startsWith(u'-'));
    }
    EXPECT_EQ(lt::themeColours().size(), 12);
}

// The limit lies just above mid grey: 0xFF888888 still gets a white mark, and one more step of
// blue, 0xFF888889, makes it black. Alpha plays no part, as 0x00FFFFFF counts as white.
TEST(LowerThirdRules, CheckMarkIsBlackOnLightColours) {
    const struct {
        quint32 colour;
        bool black;
    } cases[] = {{0xFFFFFFFF, true}, {0xFFBDBDBD, true}, {0xFFFFBF00, true}, {0xFF0D6FB2, false},
                 {0xFF888888, false}, {0xFF888889, true}, {0x00FFFFFF, true}};
    for (const auto& c : cases) EXPECT_EQ(lt::blackCheckMark(c.colour), c.black) << std::hex << c.colour;
}

TEST(LowerThirdRules, StagedShowsOnlyWhileSomethingReallyWaits) {
    EXPECT_EQ(lt::pill(true, false), lt::Pill::onAir);
    // With both flags set, being on air wins over being staged.
    EXPECT_EQ(lt::pill(true, true), lt::Pill::onAir);
    EXPECT_EQ(lt::pill(false, true), lt::Pill::staged);
    EXPECT_EQ(lt::pill(false, false), lt::Pill::none);
}

TEST(LowerThirdRules, WriteupStatusFirstThatHolds) {
    using M = PresenterMode;
    EXPECT_EQ(lt::writeupStatus(true, false, M::lowerThird).tone, lt::Tone::live);
    // On air is tested first, so neither the staged flag nor full screen changes the text; the
    // display mode matters just for staged content.
    EXPECT_EQ(lt::writeupStatus(true, true, M::fullScreen).text, "On air. Edits show immediately.");
    EXPECT_EQ(lt::writeupStatus(false, true, M::fullScreen).text,
              "Full screen is on the Preview screen — press Take to put it on air.");
    EXPECT_EQ(lt::writeupStatus(false, true, M::lowerThird).text,
              "On the Preview screen over the picture — press Take to put it on air.");
    EXPECT_EQ(lt::writeupStatus(false, false, M::lowerThird).text, "Type a heading and text, or pick a verse or song above.");
    EXPECT_EQ(lt::writeupStatus(false, false, M::lowerThird).tone, lt::Tone::muted);
}

TEST(LowerThirdRules, FocusedFieldAndTypedWriteupAreNeverOverwritten) {
    // No result means "leave the field alone"; a string, even an empty one, is to be written. The
    // first flag marks a typed writeup, the second a focused field. Text that already matches
    // gives no result either, while "left over" is cleared because the wanted text is empty.
    EXPECT_EQ(lt::mirroredText(false, false, "old", "Chorus · Amazing Grace"), QString("Chorus · Amazing Grace"));
    EXPECT_EQ(lt::mirroredText(false, true, "typing", "Chorus · Amazing Grace"), std::nullopt);
    EXPECT_EQ(lt::mirroredText(true, false, "typed", ""), std::nullopt);
    EXPECT_EQ(lt::mirroredText(false, false, "same", "same"), std::nullopt);
    EXPECT_EQ(lt::mirroredText(false, false, "left over", ""), QString(""));
}

TEST(LowerThirdRules, TickerRows) {
    EXPECT_EQ(lt::tickerLineCount("one"), "1 line");
    EXPECT_EQ(lt::tickerLineCount("a\n\nb"), "2 lines");
    // A line holding nothing but spaces does not count, so four lines with one blank give "3
    // lines".
    EXPECT_EQ(lt::tickerLineCount("a\n  \nb\nc"), "3 lines");
    EXPECT_EQ(lt::tickerOneLine("a\nb"), "a  \u00B7  b");
    EXPECT_FALSE(lt::canAddTicker("  \n "));
    EXPECT_TRUE(lt::canAddTicker(" x "));
    EXPECT_EQ(lt::designLabel("gold"), "Gold");
    // A design without a label of its own is shown by its id, unchanged.
    EXPECT_EQ(lt::designLabel("retro"), "retro");
    // Both kinds of slash end a folder name, whatever system the test runs on.
    EXPECT_EQ(lt::fileName("C:\\logos\\a.png"), "a.png");
    EXPECT_EQ(lt::fileName("/home/x/b.webp"), "b.webp");
}

namespace {
// A song with the awkward cases built in: the chorus has no number, and the arrangement names
// "gone", for which there is no section.
Song sample() {
    Song song;
    song.title = "Amazing Grace";
    song.sections = {{"v1", SongSectionType::verse, 1, "a\nb"},
                     {"v2", SongSectionType::verse, 2, "c"},
                     {"c", SongSectionType::chorus, std::nullopt, "d"}};
    song.arrangement = {"v1", "c", "gone", "v2"};
    return song;
}
}  // namespace

TEST(SongRules, RowsAndSlidePosition) {
    Song song = sample();
    // The section count stands in while there is no author; once one is set, the author takes its
    // place.
    EXPECT_EQ(song_rules::rowSubtitle(song), "3 sections");
    song.author = "John Newton";
    EXPECT_EQ(song_rules::rowSubtitle(song), "John Newton");
    const QList<PresenterSlide> slides = {{"Verse 1", "a", "T"}, {"Chorus", "b", "T"}, {"Verse 2", "c", "T"}};
    EXPECT_EQ(song_rules::slidePosition(slides, 1), "Chorus \u00B7 2 / 3");
    // An index past the end is held at the last slide, so 9 with three slides reads 3 / 3. An
    // empty list has no last slide and needs its own text.
    EXPECT_EQ(song_rules::slidePosition(slides, 9), "Verse 2 \u00B7 3 / 3");
    EXPECT_EQ(song_rules::slidePosition({}, 0), "No verses yet");
    EXPECT_EQ(song_rules::slideOneLine("a\nb\nc"), "a / b / c");
}

TEST(SongRules, EditorArrangementAndNumbers) {
    const Song song = sample();
    // A chip's number is its place in the arrangement. The step without a section keeps its place
    // as "3. ?", so the steps after it keep the right numbers.
    EXPECT_EQ(song_rules::chipLabels(song), QStringList({"1. Verse 1", "2. Chorus", "3. ?", "4. Verse 2"}));
    EXPECT_EQ(song_rules::stepsText(1), "1 steps");
    EXPECT_EQ(song_rules::stepsText(4), "4 steps");
    // Verses 1 and 2 lead to 3; the chorus, having no number, does not disturb this.
    EXPECT_EQ(song_rules::nextVerseNumber(song), 3);
    const struct {
        const char* text;
        // The whole text must be a number, with an optional sign. Unlike the hex field,
        // surrounding spaces are not trimmed here, so " 2" is refused.
        std::optional<qint64> number;
    } cases[] = {{"2", 2}, {"-3", -3}, {"+4", 4}, {"", std::nullopt}, {"a", std::nullopt}, {"2a", std::nullopt},
                 {" 2", std::nullopt}, {"1.5", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(song_rules::parseSectionNumber(c.text), c.number) << c.text;
}

TEST(SongRules, HymnRowsFilterAndAddAll) {
    Song a = sample();
    a.author = "Newton";
    Song b;
    b.title = "Be Thou My Vision";
    b.sections = {{"1", SongSectionType::verse, 1, "High King of heaven"}};
    EXPECT_EQ(song_rules::hymnShape(a), "2 v + chorus");
    EXPECT_EQ(song_rules::hymnShape(b), "1 v");
    // A query of spaces is an empty one and keeps the full list.
    EXPECT_EQ(song_rules::filterHymns({a, b}, "  ").size(), 2);
    // The query is matched without regard to case, here against the author; the next check finds
    // its hymn through a line of the lyrics.
    EXPECT_EQ(song_rules::filterHymns({a, b}, "NEWTON").size(), 1);
    EXPECT_EQ(song_rules::filterHymns({a, b}, "king of").first().title, "Be Thou My Vision");
    // The function passed in says which titles are already there. It knows one of the two hymns,
    // so one is missing.
    EXPECT_EQ(song_rules::missingCount({a, b}, [](const QString& t) { return t == "Amazing Grace"; }), 1);
    EXPECT_EQ(song_rules::addAllLabel(12), "Add all (12)");
    EXPECT_EQ(song_rules::addAllLabel(0), "All added");
}

TEST(SongRules, LyricFileTitles) {
    const struct {
        const char* path;
        // Only the last extension is cut, so "hymn.old.txt" keeps "hymn.old". A name that is all
        // extension, like ".cho", leaves an empty title.
        const char* title;
    } cases[] = {{"/songs/hymn.old.txt", "hymn.old"}, {"C:\\lyrics\\Amazing Grace.chordpro", "Amazing Grace"},
                 {"plain", "plain"}, {"/a/b/.cho", ""}};
    for (const auto& c : cases) EXPECT_EQ(song_rules::fileTitle(c.path), c.title) << c.path;
}

TEST(SongRules, ImportNoticeCountsAndNamesUnreadableFiles) {
    using N = song_rules::ImportNotice;
    const struct {
        // The outcome holds the songs read, the songs added and the names of unreadable files. The
        // first two give the "already there" count: 3 read and 2 added leave 1.
        song_rules::ImportOutcome outcome;
        // The flag is set when files could not be read and nothing was added. With 2 songs added
        // and one bad file it stays false, though the notice still names the file.
        N notice;
    } cases[] = {
        {{3, 3, {}}, {"Imported 3 songs", false}},
        {{1, 1, {}}, {"Imported 1 song", false}},
        {{3, 2, {}}, {"Imported 2 songs \u00B7 1 already there", false}},
        {{2, 1, {}}, {"Imported 1 song \u00B7 1 already there", false}},
        {{2, 0, {}}, {"Nothing new — those titles are already in your songs.", false}},
        {{0, 0, {}}, {"Nothing new — those titles are already in your songs.", false}},
        {{0, 0, {"bad.txt", "gone.cho"}}, {"Could not read those files as UTF-8 text: bad.txt, gone.cho", true}},
        {{2, 2, {"bad.txt"}}, {"Imported 2 songs \u00B7 1 could not be read: bad.txt", false}},
        {{1, 0, {"bad.txt"}},
         {"Nothing new — those titles are already in your songs. \u00B7 1 could not be read: bad.txt", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(song_rules::importNotice(c.outcome), c.notice) << c.notice.text.toStdString();
}

TEST(PresenterRules, ControlsAndStepper) {
    EXPECT_FALSE(presenter_rules::endEnabled(false, false));
    EXPECT_TRUE(presenter_rules::endEnabled(true, false));
    EXPECT_TRUE(presenter_rules::endEnabled(false, true));
    EXPECT_EQ(presenter_rules::directLabel(true), "Present directly \u00B7 ON");
    EXPECT_EQ(presenter_rules::directLabel(false), "Present directly");
    // The slide index counts from zero and the text from one, so index 0 reads "slide 1".
    EXPECT_EQ(presenter_rules::stepperText(1, 0), "1 slide loaded — slide 1");
    EXPECT_EQ(presenter_rules::stepperText(3, 1), "3 slides loaded — slide 2");
    EXPECT_EQ(presenter_rules::pdfProgressText(0, 0), "Opening the PDF…");
    EXPECT_EQ(presenter_rules::pdfProgressText(2, 5), "Rendering page 2 of 5…");
    // With no page count yet there is no fraction to work out, so the result is -1, outside the
    // range of real progress. Once it is known, page 2 of 5 gives 2 * 1000 / 5 = 400.
    EXPECT_EQ(presenter_rules::pdfProgressPermille(0, 0), -1);
    EXPECT_EQ(presenter_rules::pdfProgressPermille(2, 5), 400);
}

TEST(OverlaySummary, RowsByType) {
    auto make = [](SourceType type, QJsonObject config) { return SourceDef("id", "Name", type, config); };
    // The config is mostly left incomplete to pin the defaults: a clock without a format reads
    // "24h", a logo without a path "Channel logo". The ticker's summary comes from "text", so a
    // config with just "items" still reads "No text yet".
    const struct {
        SourceDef source;
        const char* summary;
        // Without "visible" in the config the type decides: a logo counts as shown, the other
        // types here as hidden. A stored value wins, as the last logo shows.
        bool visible;
    } cases[] = {
        {make(SourceType::lowerThird, {}), "No text yet", false},
        {make(SourceType::lowerThird, {{"subtitle", "Pastor"}}), "Pastor", false},
        {make(SourceType::lowerThird, {{"title", "Jane"}, {"subtitle", "Pastor"}, {"visible", true}}), "Jane — Pastor", true},
        {make(SourceType::ticker, {{"items", QJsonArray{QJsonObject{{"text", "x"}}}}}), "No text yet", false},
        {make(SourceType::ticker, {{"text", "News"}}), "News", false},
        {make(SourceType::clock, {{"format", "24h"}, {"showDate", true}}), "24h + date", false},
        {make(SourceType::clock, {}), "24h", false},
        {make(SourceType::logo, {}), "Channel logo", true},
        {make(SourceType::logo, {{"path", "C:\\art\\bug.png"}, {"visible", false}}), "bug.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlay_summary::summary(c.source), c.summary) << c.summary;
        EXPECT_EQ(overlay_summary::visible(c.source), c.visible) << c.summary;
    }
}

TEST(CommitThrottle, WritesAtMostOncePerIntervalAndNothingIsLost) {
    ManualClock clock;
    int commits = 0;
    // The interval is 250 ms, and the callback counts commits in place of a real store write.
    CommitThrottle throttle(clock, [&] { ++commits; }, nullptr, 250);
    throttle.poke();
    EXPECT_EQ(commits, 1) << "the first edit is written at once";
    // Twenty edits 10 ms apart take 200 ms, which is still inside the interval opened by the first
    // write, so they are all held back.
    for (int i = 0; i < 20; ++i) {
        clock.advance(10);
        throttle.poke();
    }
    EXPECT_EQ(commits, 1);
    // This moves the clock past the end of the interval, where the twenty held edits become a
    // single write.
    clock.advance(250);
    EXPECT_EQ(commits, 2) << "the gathered edits are written when the interval ends";
    clock.advance(1000);
    EXPECT_EQ(commits, 2) << "nothing waits, nothing is written";
    // The interval is long over, so the first poke writes at once as commit 3. The second is held,
    // and flush() writes it without waiting, as commit 4.
    throttle.poke();
    throttle.poke();
    throttle.flush();
    EXPECT_EQ(commits, 4);
    EXPECT_FALSE(throttle.pending());
}

TEST(BibleSearchIndex, SameVersesAsTheBibleAndLowerCasedOnce) {
    BibleBooks books;
    // Three books of five chapters with 30 verses make 450 verses that all contain the search
    // word, well above the limit on results.
    for (int b = 0; b < 3; ++b) {
        BibleBook book;
        book.index = b;
        book.name = QStringLiteral("Book%1").arg(b);
        for (int c = 0; c < 5; ++c) {
            QStringList verses;
            for (int v = 0; v < 30; ++v) verses.append(QStringLiteral("The LORD is my Shepherd %1 %2 %3").arg(b).arg(c).arg(v));
            book.chapters.append(verses);
        }
        books.append(book);
    }
    BibleSearchIndex index;
    // These letters do occur in each verse, so it is the length of the query that leaves the
    // result empty.
    EXPECT_TRUE(index.search(books, "sh").isEmpty()) << "two letters find nothing";
    // Spaces around the query and its case must not matter.
    const QList<BibleRef> found = index.search(books, "  SHEPHERD ");
    ASSERT_EQ(found.size(), Bible::searchLimit);
    EXPECT_EQ(found.first().label(), "Book0 1:1");
    // Hits come in Bible order and stop at the limit: two chapters of 30 verses, 1:1 to 2:30, make
    // 60 hits, all from the first book.
    EXPECT_EQ(found.last().label(), "Book0 2:30");
    // The verse texts carry indexes from zero while labels count from one, so "2 4 29" is found at
    // Book2 5:30. No verse index goes beyond 29, so no longer number can match as well.
    EXPECT_EQ(index.search(books, "shepherd 2 4 29").size(), 1);
    EXPECT_EQ(index.search(books, "shepherd 2 4 29").first().label(), "Book2 5:30");
    EXPECT_EQ(index.builds(), 1) << "the translation is lower-cased once, not at every keystroke";
    // A copied QList shares its data until one side changes. detach() gives the copy data of its
    // own, so the index meets a different translation.
    BibleBooks other = books;
    other.detach();
    other[0].name = QStringLiteral("Other");
    // The new name in the label shows that the result comes from the books passed in and not from
    // the index built for the first ones.
    EXPECT_EQ(index.search(other, "shepherd").first().label(), "Other 1:1");
    EXPECT_EQ(index.builds(), 2) << "another translation is indexed afresh";
}
