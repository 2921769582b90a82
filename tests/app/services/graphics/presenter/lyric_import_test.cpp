/*
 * Checks how lyric text and ChordPro sheets become a song with a title, numbered sections and a
 * singing order. The tests send short texts through parse and flatten the song with sectionsOf or
 * sungOrder into string lists, so one comparison covers labels, text and order. A first verse of a
 * single line, with more sections after it and no title directive, is taken as the title, so texts
 * about something else often open with two lines. The last test covers the presenter_text helpers
 * for white space and patterns.
 */
#include "presenter_test_support.h"
#include "services/graphics/presenter/ecma_text.h"
#include "services/graphics/presenter/song_import.h"

#include <gtest/gtest.h>

namespace {

Song parse(const QString& text, const QString& fallback = "file") { return SongImport::parse(text, fallback, countingIds()); }

// "Verse 1=line|line" for every section, in order.
QStringList sectionsOf(const Song& song) {
    QStringList out;
    for (const SongSection& s : song.sections) out.append(s.label() + "=" + QString(s.text).replace('\n', '|'));
    return out;
}

// The section labels in the order the arrangement sings them.
QStringList sungOrder(const Song& song) {
    QStringList out;
    // An arrangement entry that matches no section comes out as "?" and its id, so a dangling
    // entry shows up in the comparison instead of ending in a null pointer.
    for (const QString& id : song.arrangement) out.append(song.section(id) ? song.section(id)->label() : "?" + id);
    return out;
}

TEST(LyricImportTest, LyricSheetWithHeadingsAndLicensingFooter) {
    // The footer follows Verse 2 with no heading between them, so its lines have to be recognised
    // as such or they would be sung with that verse. Only the song number is kept; the licence
    // number 99999 must not replace it.
    const QString sheet = QString::fromUtf8(
        "Sample Hymn\r\n\r\nVerse 1\r\nLine one [G]of the hymn\r\nLine two\r\n\r\nChorus\r\nChorus line one\r\n"
        "Chorus line two\r\n\r\nVerse 2\r\nLine three\r\nLine four\r\n\r\nCCLI Song # 1234567\r\n"
        "\xc2\xa9 2001 Sample Music\r\nFor use solely with the lyric service's terms of use. All rights reserved.\r\n"
        "CCLI License # 99999\r\n");
    const Song song = parse(sheet);
    EXPECT_EQ(song.title, "Sample Hymn");
    EXPECT_EQ(song.ccli, "1234567");
    EXPECT_EQ(song.author, "");
    EXPECT_EQ(sectionsOf(song), (QStringList{"Verse 1=Line one of the hymn|Line two",
                                             "Chorus=Chorus line one|Chorus line two", "Verse 2=Line three|Line four"}));
    EXPECT_EQ(sungOrder(song), (QStringList{"Verse 1", "Chorus", "Verse 2", "Chorus"}));
    // Sections take their ids in the order they were made (the title stanza took id1), the song last.
    EXPECT_EQ(song.sections[0].id, "id2");
    // id1 went to the title stanza and id2 to id4 to the three sections, which leaves id5.
    EXPECT_EQ(song.id, "id5");
}

TEST(LyricImportTest, ChordProSheet) {
    // {c: Verse 2} starts a section because its text reads as a heading, while {c: Slowly} is
    // dropped and the verse goes on. The blank line between {soc} and {eoc} does not split the
    // chorus, and the composer does not displace the artist as author.
    const Song song = parse(
        "{title: Sample Song}\n{artist: Sample Writer}\n{composer: Someone Else}\n{key: G}\n{capo: 2}\n"
        "[G]Amazing [C]grace, how [G]sweet\n\n{soc}\nChorus [D]words\n\nstill chorus\n{eoc}\n"
        "{c: Verse 2}\nSecond [G]verse\n{c: Slowly}\nstill verse 2\n{ccli: 7654321}\n");
    EXPECT_EQ(song.title, "Sample Song");
    EXPECT_EQ(song.author, "Sample Writer");
    EXPECT_EQ(song.ccli, "");
    EXPECT_EQ(sectionsOf(song), (QStringList{"Verse 1=Amazing grace, how sweet", "Chorus=Chorus words|still chorus",
                                             "Verse 2=Second verse|still verse 2"}));
    EXPECT_EQ(sungOrder(song), (QStringList{"Verse 1", "Chorus", "Verse 2", "Chorus"}));
}

TEST(LyricImportTest, PlainStanzas) {
    struct Case {
        const char* text;
        const char* title;
        QStringList sections;
    };
    // "My Title" leaves the verses because another stanza follows it, while "Only line" stays a
    // verse. A line holding just spaces parts stanzas like an empty one. A lone carriage return is
    // dropped and breaks no line, so "a\rb\rc" reads "abc".
    const Case cases[] = {
        {"One\ntwo\n\nThree\nfour\n  \n\nFive", "file", {"Verse 1=One|two", "Verse 2=Three|four", "Verse 3=Five"}},
        {"My Title\n\nA\nB\n\nC\nD\n", "My Title", {"Verse 1=A|B", "Verse 2=C|D"}},
        {"Only line", "file", {"Verse 1=Only line"}},
        {"{title: Named}\nOnly line", "Named", {"Verse 1=Only line"}},
        {"", "file", {}},
        {"\n\n  \n", "file", {}},
        {"a\rb\rc", "file", {"Verse 1=abc"}},
        {"  padded line  \n\tsecond\t", "file", {"Verse 1=padded line|second"}},
    };
    for (const Case& c : cases) {
        const Song song = parse(QString::fromUtf8(c.text));
        EXPECT_EQ(song.title, c.title) << c.text;
        EXPECT_EQ(sectionsOf(song), c.sections) << c.text;
        EXPECT_EQ(song.arrangement.size(), c.sections.size()) << c.text;
    }
}

TEST(LyricImportTest, HeadingWords) {
    // Case is ignored, the hyphen is optional and a closing colon or full stop is allowed. Several
    // words share one kind, so "vamp 3" becomes "Other 3". U+00A0 and U+202F count as spaces. The
    // literal before "4" is split because the hex escape would otherwise take in the digit.
    const std::pair<const char*, const char*> cases[] = {
        {"Pre-Chorus", "Pre-chorus"}, {"pre chorus", "Pre-chorus"}, {"PRECHORUS 2:", "Pre-chorus 2"},
        {"Refrain", "Chorus"},        {"Coda", "Tag"},              {"Ending.", "Outro"},
        {"Interlude", "Other"},       {"vamp 3", "Other 3"},        {"  Bridge  ", "Bridge"},
        {"Intro", "Intro"},           {"Tag", "Tag"},               {"VERSE 7", "Verse 7"},
        {"Verse\xc2\xa0" "4", "Verse 4"}, {"\xe2\x80\xafVerse 5", "Verse 5"},
    };
    for (const auto& [heading, label] : cases) {
        const Song song = parse(QString::fromUtf8(heading) + "\nwords");
        ASSERT_EQ(song.sections.size(), 1) << heading;
        EXPECT_EQ(song.sections[0].label(), label) << heading;
    }
}

TEST(LyricImportTest, LinesThatAreNotHeadings) {
    const std::pair<const char*, QStringList> cases[] = {
        // a chord before the heading makes it a lyric line
        {"[G]Verse 1\nwords", {"Verse 1=Verse 1|words"}},
        // chords without brackets are lyrics; anything in brackets goes
        {"G   C   D\nwords [Repeat]", {"Verse 1=G   C   D|words"}},
        {"Verse 1 goes here\nwords", {"Verse 1=Verse 1 goes here|words"}},
        // a line of chords only counts as blank
        {"one\nuno\n[G] [C]\ntwo", {"Verse 1=one|uno", "Verse 2=two"}},
    };
    for (const auto& [text, sections] : cases) EXPECT_EQ(sectionsOf(parse(text)), sections) << text;
}

// A numberless verse gets one more than the highest number so far: in the last case b gets 6 after
// Verse 5, and the written Verse 2 does not lower that, so d gets 7.
TEST(LyricImportTest, HeadedSectionsRunUntilTheNextHeadingOrDirective) {
    EXPECT_EQ(sectionsOf(parse("Verse 3\na\n\nb\n\nc")), QStringList{"Verse 3=a|b|c"});
    // After {end_of_verse} the text stands under no heading, so blank lines part stanzas again and
    // b and c become two verses.
    EXPECT_EQ(sectionsOf(parse("{start_of_verse: 3}\na\na\n{end_of_verse}\nb\n\nc")),
              (QStringList{"Verse 3=a|a", "Verse 4=b", "Verse 5=c"}));
    EXPECT_EQ(sectionsOf(parse("{sov: Verse 2}\na\na\n{eov}\n{sov}\nb\n{eov}\n{soc: Chorus 2}\nc\n{eoc}\n{sob}\nd")),
              (QStringList{"Verse 2=a|a", "Verse 3=b", "Chorus=c", "Bridge=d"}));
    EXPECT_EQ(sectionsOf(parse("{comment: Chorus}\nsing\n\nmore\n{ci: Bridge 2}\nx\n{cb:Tag}\ny")),
              (QStringList{"Chorus=sing|more", "Bridge 2=x", "Tag=y"}));
    // a heading with nothing under it makes no section
    EXPECT_EQ(sectionsOf(parse("Chorus\n\nVerse 2\nx")), QStringList{"Verse 2=x"});
    // a numberless verse counts on from the highest number given
    EXPECT_EQ(sectionsOf(parse("Verse 5\na\na\n{eov}\nb\n\nVerse 2\nc\n{eov}\nd")),
              (QStringList{"Verse 5=a|a", "Verse 6=b", "Verse 2=c", "Verse 7=d"}));
}

TEST(LyricImportTest, SongNumbersAndNoise) {
    // An empty second value means that no number is found, yet the line must still vanish from the
    // lyrics, as the check on the sections below shows. When two lines give a number, the last one
    // wins.
    const std::pair<const char*, const char*> cases[] = {
        {"CCLI Song #1234567", "1234567"}, {"CCLI No. 1234567", "1234567"}, {"ccli: 1234567", "1234567"},
        {"Song CCLI Number 7654321 and more", "7654321"}, {"CCLI 123", ""}, {"{ccli: 1234567}", ""},
        {"CCLI Song # 1111111\nCCLI Song # 2222222", "2222222"},
    };
    for (const auto& [text, ccli] : cases) {
        const Song song = parse(QString(text) + "\nwords");
        EXPECT_EQ(song.ccli, ccli) << text;
        EXPECT_EQ(sectionsOf(song), QStringList{"Verse 1=words"}) << text;
    }
    const char* const noise[] = {"(c) 1999 Someone", "Copyright 2001", "  \xc2\xa9 Someone", "ALL RIGHTS RESERVED",
                                 "Used by permission", "www.ccli.com", "CCLI Licence 12", "For use solely with"};
    for (const char* line : noise)
        EXPECT_EQ(sectionsOf(parse(QString::fromUtf8(line) + "\nwords")), QStringList{"Verse 1=words"}) << line;
    // The dots in the site name have to match as dots, not as any character, so this look-alike
    // stays a lyric.
    EXPECT_EQ(sectionsOf(parse("wwwXcclixcom\nwords")), QStringList{"Verse 1=wwwXcclixcom|words"});
}

TEST(LyricImportTest, TitleFromASingleLineFirstVerse) {
    Song song = parse("Title line\n\nVerse 3\na\n\nVerse 5\nb");
    EXPECT_EQ(song.title, "Title line");
    // With the title stanza taken out, the verses are numbered again from 1, so 3 and 5 become 1
    // and 2.
    EXPECT_EQ(sectionsOf(song), (QStringList{"Verse 1=a", "Verse 2=b"}));
    // the first section is a chorus: nothing is taken
    song = parse("Chorus\nline\n\nVerse 1\na");
    EXPECT_EQ(song.title, "file");
    EXPECT_EQ(song.sections.size(), 2);
    // two lines are not a title
    EXPECT_EQ(parse("two\nlines\n\nverse").title, "file");
}

// The repeat depends on what already follows a verse. In the last case Verse 1 has the chorus
// behind it, so just Verse 2 gains one.
TEST(LyricImportTest, ArrangementRepeatsASingleChorus) {
    // a chorus before verse 1 follows every verse
    EXPECT_EQ(sungOrder(parse("Chorus\nc\nVerse 1\na\nVerse 2\nb")),
              (QStringList{"Chorus", "Verse 1", "Chorus", "Verse 2", "Chorus"}));
    // two choruses written out: the sections once each
    EXPECT_EQ(sungOrder(parse("Verse 1\na\na\nChorus\nc\nVerse 2\nb\nChorus\nc")),
              (QStringList{"Verse 1", "Chorus", "Verse 2", "Chorus"}));
    // only verses get the repeat
    EXPECT_EQ(sungOrder(parse("Verse 1\na\na\nChorus\nc\nBridge\nb\nVerse 2\nd")),
              (QStringList{"Verse 1", "Chorus", "Bridge", "Verse 2", "Chorus"}));
}

TEST(LyricImportTest, HugeNumbersStayReadable) {
    const Song song = parse("Verse 99999999999999999999999\na\na\nVerse\nb");
    ASSERT_EQ(song.sections.size(), 2);
    EXPECT_EQ(song.sections[0].number, std::numeric_limits<qint64>::max());
    // One more than the largest qint64 would overflow, so the numberless verse stays at the limit
    // and both verses carry the same number.
    EXPECT_EQ(song.sections[1].number, std::numeric_limits<qint64>::max());
    EXPECT_EQ(Song::decodeList(Song::encodeList({song})).size(), 1);
}

TEST(PresenterTextTest, WhiteSpaceIsTheScriptingLanguagesOne) {
    EXPECT_EQ(presenter_text::trimmed(QChar(0xFEFF) + QString::fromUtf8("\xc2\xa0 \t a b \xe2\x80\x83\n")), "a b");
    // U+200B, the zero-width space, is not white space in ECMAScript, so it has to stay.
    EXPECT_EQ(presenter_text::trimmed(QString::fromUtf8("\xe2\x80\x8b" "a")), QString::fromUtf8("\xe2\x80\x8b" "a"));
    EXPECT_EQ(presenter_text::trimmedEnd(QString::fromUtf8("  a\xe3\x80\x80")), "  a");
    EXPECT_FALSE(presenter_text::hasContent(QString::fromUtf8("\xe2\x80\xa8\xe2\x80\xa9\x0b\x0c")));

    // QRegularExpression follows Perl rules, where a plain $ also matches before a final newline.
    // pattern() must give the ECMAScript meaning instead, with \d limited to the ASCII digits.
    const QRegularExpression digits = presenter_text::pattern("^\\d+$");
    EXPECT_TRUE(digits.match("0123").hasMatch());
    EXPECT_FALSE(digits.match(QString::fromUtf8("\xd9\xa3")).hasMatch());  // Arabic-Indic three
    EXPECT_FALSE(digits.match("12\n").hasMatch());                           // $ is the very end
    EXPECT_TRUE(presenter_text::pattern("^\\s$").match(QString(QChar(0xFEFF))).hasMatch());
    EXPECT_FALSE(presenter_text::pattern("^a.b$").match(QString::fromUtf8("a\xe2\x80\xa8" "b")).hasMatch());
    EXPECT_TRUE(presenter_text::pattern("^[^\\s]+$").match("abc").hasMatch());
    // \s has to cover the no-break space inside a negated class too, so this text must fail.
    EXPECT_FALSE(presenter_text::pattern("^[^\\s]+$").match(QString::fromUtf8("a\xc2\xa0" "c")).hasMatch());
}

}  // namespace
