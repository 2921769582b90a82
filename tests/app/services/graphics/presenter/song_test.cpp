/*
 * Fixes the behaviour of the song model: how section types are labelled and stored, how a song is
 * cut into slides, and how a list of songs is written to and read from JSON. Slides follow the
 * arrangement, which names sections by id, and each slide takes its label from its section. The
 * JSON tests compare exact text, so member order and number spelling count as part of the format.
 * Decoding fills in defaults for absent or null members but gives up the whole list on a value of
 * the wrong type, apart from an unknown section type.
 */
#include "services/graphics/presenter/song.h"

#include <gtest/gtest.h>

namespace {

// The fixed title reappears as the last field of each slide, so tests that compare whole slides
// rely on it.
Song songWith(const QList<SongSection>& sections, const QStringList& arrangement) {
    Song song;
    song.id = "s";
    song.title = "Amazing Grace";
    song.sections = sections;
    song.arrangement = arrangement;
    return song;
}

TEST(SongSectionTest, LabelsAndStoredNames) {
    struct Case {
        SongSectionType type;
        std::optional<qint64> number;
        const char* label;
        const char* stored;
    };
    // One row for each type. The size check below fails when a type is added, as a reminder to add
    // its row here. Types without a number get a label without a suffix.
    const Case cases[] = {
        {SongSectionType::verse, 2, "Verse 2", "verse"},         {SongSectionType::chorus, {}, "Chorus", "chorus"},
        {SongSectionType::preChorus, 1, "Pre-chorus 1", "preChorus"}, {SongSectionType::bridge, {}, "Bridge", "bridge"},
        {SongSectionType::intro, {}, "Intro", "intro"},          {SongSectionType::outro, {}, "Outro", "outro"},
        {SongSectionType::tag, 3, "Tag 3", "tag"},               {SongSectionType::other, {}, "Other", "other"},
    };
    for (const Case& c : cases) {
        const SongSection section{"x", c.type, c.number, ""};
        EXPECT_EQ(section.label(), c.label);
        EXPECT_EQ(song_section_type::storedName(c.type), c.stored);
        EXPECT_EQ(song_section_type::fromStoredName(c.stored), c.type);
    }
    EXPECT_EQ(song_section_type::all().size(), 8);
    // Stored names are case-sensitive, and an unknown name falls back to other instead of failing.
    EXPECT_EQ(song_section_type::fromStoredName("Chorus"), SongSectionType::other);
}

TEST(SongSlidesTest, NonBlankLinesInRunsOfFourKeepingLeadingSpace) {
    // Blank lines, including the one made of spaces, are dropped before counting and do not end a
    // slide. Nine lines remain, giving slides of four, four and one.
    const QString text = "  Amazing grace\n2\n\n3\n4\n   \n5\n6\n7\n8\n\n9";
    const Song song = songWith({{"v", SongSectionType::verse, 1, text}}, {"v"});
    const QList<PresenterSlide> slides = song.slides();
    ASSERT_EQ(slides.size(), 3);
    EXPECT_EQ(slides[0], (PresenterSlide{"Verse 1", "  Amazing grace\n2\n3\n4", "Amazing Grace"}));
    EXPECT_EQ(slides[1].text, "5\n6\n7\n8");
    EXPECT_EQ(slides[2].text, "9");
}

TEST(SongSlidesTest, ArrangementDecidesOrderRepeatsAndGaps) {
    // Two sections share the id v1 to show that a lookup takes the first. The blank one has text
    // but no line that would count.
    const QList<SongSection> sections = {{"v1", SongSectionType::verse, 1, "One"},
                                         {"v2", SongSectionType::verse, 2, "Two"},
                                         {"c", SongSectionType::chorus, {}, "Refrain"},
                                         {"blank", SongSectionType::bridge, {}, " \n\t\n"},
                                         {"v1", SongSectionType::verse, 9, "shadowed by the first v1"}};
    struct Case {
        QStringList arrangement;
        QStringList labels;
    };
    // Ids without a section are skipped and repeated ids repeat their slides. A blank section
    // still yields one slide with empty text, while an empty arrangement yields none even though
    // sections exist.
    const Case cases[] = {
        {{"v1", "c", "v2", "c"}, {"Verse 1", "Chorus", "Verse 2", "Chorus"}},
        {{"missing", "v2", "gone"}, {"Verse 2"}},
        {{"blank"}, {"Bridge"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const PresenterSlide& slide : songWith(sections, c.arrangement).slides()) labels.append(slide.label);
        EXPECT_EQ(labels, c.labels) << c.arrangement.join(",").toStdString();
    }
    EXPECT_EQ(songWith(sections, {"blank"}).slides().first().text, "");
    EXPECT_EQ(songWith(sections, {"v1"}).slides().first().text, "One");
}

TEST(SongJsonTest, WritesEveryMemberInOrderAsCompactJson) {
    Song song = songWith({{"v1", SongSectionType::verse, 1, "Amazing grace\n\"how\" sweet"},
                          {"c", SongSectionType::chorus, {}, ""}},
                         {"v1", "c", "v1"});
    song.author = "John Newton";
    song.ccli = "22025";
    // Inside the raw strings \n is the two-character JSON escape, not a line break. A section
    // without a number is written with null rather than left out, and the member order is not
    // alphabetical, so a QJsonObject, which sorts its keys, could not produce this text.
    const QString golden =
        R"([{"id":"s","title":"Amazing Grace","author":"John Newton","ccli":"22025","sections":[)"
        R"({"id":"v1","type":"verse","number":1,"text":"Amazing grace\n\"how\" sweet"},)"
        R"({"id":"c","type":"chorus","number":null,"text":""}],"arrangement":["v1","c","v1"]}])";
    EXPECT_EQ(Song::encodeList({song}), golden);
    EXPECT_EQ(Song::decodeList(golden), QList<Song>{song});
    EXPECT_EQ(Song::encodeList({}), "[]");
}

TEST(SongJsonTest, IntegerNumbersSurviveARoundTripExactly) {
    // A number beyond what a double holds exactly still comes back digit for digit, and non-ASCII
    // text comes back as written.
    const QString stored =
        QString::fromUtf8(R"([{"id":"é","title":"Ave María","author":"","ccli":"","sections":[)"
                          R"({"id":"a","type":"tag","number":9007199254740993,"text":"✝"}],"arrangement":["a"]}])");
    const QList<Song> songs = Song::decodeList(stored);
    ASSERT_EQ(songs.size(), 1);
    // This is 2 to the power of 53 plus 1. Passing through a double would turn the final 3 into a
    // 2, so the number has to be read as an integer.
    EXPECT_EQ(songs[0].sections[0].number, 9007199254740993LL);
    EXPECT_EQ(Song::encodeList(songs), stored);
}

TEST(SongJsonTest, MissingAndNullMembersReadTheirDefaults) {
    // The three sections have no type, a wrongly capitalised type and a numeric type. All read as
    // other, so type is the one member where a wrong JSON type is tolerated.
    const QList<Song> songs = Song::decodeList(
        R"([{"title":"T"},{"id":null,"sections":[{},{"type":"Chorus","number":null},{"type":7}],"arrangement":null}])");
    ASSERT_EQ(songs.size(), 2);
    EXPECT_EQ(songs[0].id, "");
    EXPECT_EQ(songs[0].title, "T");
    EXPECT_TRUE(songs[0].sections.isEmpty());
    EXPECT_TRUE(songs[0].arrangement.isEmpty());
    ASSERT_EQ(songs[1].sections.size(), 3);
    for (const SongSection& s : songs[1].sections) {
        EXPECT_EQ(s.type, SongSectionType::other);
        EXPECT_FALSE(s.number);
        EXPECT_EQ(s.id, "");
        EXPECT_EQ(s.text, "");
    }
}

TEST(SongJsonTest, AnyValueOfTheWrongTypeEmptiesTheWholeList) {
    // One bad value also discards the good songs beside it, as with the title "ok". Numbers must
    // be spelled as integers, so 2.0 and 2e0 fail, and 18446744073709551615 does not fit a signed
    // 64-bit value.
    const char* const documents[] = {
        "{}",
        "not json",
        "",
        "[1]",
        R"([{"title":"ok"},{"title":2}])",
        R"([{"sections":[{"number":"2"}]}])",
        R"([{"sections":[{"number":2.0}]}])",
        R"([{"sections":[{"number":2e0}]}])",
        R"([{"sections":[{"number":18446744073709551615}]}])",
        R"([{"sections":[{"id":1}]}])",
        R"([{"sections":[{"text":false}]}])",
        R"([{"sections":["verse"]}])",
        R"([{"sections":{}}])",
        R"([{"arrangement":"v1"}])",
        R"([{"arrangement":["v1",2]}])",
        R"([{"ccli":1234567}])",
    };
    for (const char* document : documents) EXPECT_TRUE(Song::decodeList(document).isEmpty()) << document;
    // Negative numbers are accepted: the limit is the integer type, not what makes sense as a
    // verse number.
    EXPECT_EQ(Song::decodeList(R"([{"sections":[{"number":-3}]}])").first().sections.first().number, -3);
}

}  // namespace
