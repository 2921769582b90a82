/*
 * Checks the conversions at the core's boundary as plain functions, with no core library involved.
 * Text coming in is decoded from UTF-8, tolerating null, invalid bytes and a cut last character;
 * text going out becomes NUL-terminated UTF-8. Enumerations go out as numeric positions, while
 * deck states come in through a clamp.
 */
#include "hollin_bindings/hollin_enums.h"
#include "hollin_bindings/hollin_text.h"

#include <gtest/gtest.h>

#include <climits>

TEST(HollinTextTest, TextFromCoreDecodesUtf8AndReadsNullAsEmpty) {
    EXPECT_EQ(textFromCore(nullptr), QString());
    EXPECT_TRUE(textFromCore(nullptr).isEmpty());
    EXPECT_EQ(textFromCore(""), QString());
    EXPECT_EQ(textFromCore("Caméra → Régie — 日本"), QString::fromUtf8("Caméra → Régie — 日本"));
}

// Text cut to a fixed buffer size can end in the middle of a character. The incomplete tail is
// dropped without a replacement mark, so "ab\xE2\x86" gives "ab", while the complete three bytes
// are kept.
TEST(HollinTextTest, TextFromCoreDropsACharacterCutAtTheEnd) {
    struct Case {
        const char* bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"ab\xE2\x86", "ab"},                 // "→" missing its last byte
        {"ab\xE2", "ab"},                     // only the lead byte
        {"ab\xC3", "ab"},                     // two-byte character cut
        {"ab\xF0\x9F\x8E", "ab"},             // four-byte character cut
        {"ab\xE2\x86\x92", "ab\xE2\x86\x92"}, // complete: kept
        {"\xE2\x86", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textFromCore(c.bytes), QString::fromUtf8(c.expected)) << c.bytes;
    }
}

TEST(HollinTextTest, TextFromCoreReplacesInvalidBytesInside) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    const QString text = textFromCore("a\xFF" "b");
    EXPECT_EQ(text, QString::fromUtf8("a\xEF\xBF\xBD" "b"));  // U+FFFD
}

TEST(HollinTextTest, TextToCoreIsNulTerminatedUtf8) {
    const QByteArray utf8 = textToCore(QStringLiteral("Scène 1 ✓"));
    EXPECT_EQ(utf8, QByteArray("Sc\xC3\xA8ne 1 \xE2\x9C\x93"));
    // Reading at index size() is allowed: QByteArray keeps a NUL behind its data.
    EXPECT_EQ(utf8.constData()[utf8.size()], '\0');
    const QByteArray empty = textToCore(QString());
    // Even a null QString must give a usable pointer, so the core receives an empty text and not
    // null.
    EXPECT_NE(empty.constData(), nullptr);
    EXPECT_STREQ(empty.constData(), "");
}

// A name may be shortened to "left"; a path may not, since a shortened path could name another
// file. That is why pathToCore refuses where textToCore cuts.
TEST(HollinTextTest, TextToCoreCutsAtAnEmbeddedNul) {
    QString name = QStringLiteral("left");
    name.append(QChar(u'\0')).append(QStringLiteral("right"));
    EXPECT_EQ(textToCore(name), QByteArray("left"));
}

TEST(HollinTextTest, PathToCoreRefusesAnEmbeddedNul) {
    QString path = QStringLiteral("/tmp/safe.mp3");
    path.append(QChar(u'\0')).append(QStringLiteral(".txt"));
    EXPECT_FALSE(pathToCore(path).has_value());
    const auto ok = pathToCore(QStringLiteral("/tmp/musique été.mp3"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, QByteArray("/tmp/musique \xC3\xA9t\xC3\xA9.mp3"));
}

// The integer limits show that the clamp holds over the whole range of int.
TEST(HollinEnumsTest, DeckStateFromCoreClampsOutOfRangeCodes) {
    const std::pair<int, DeckState> cases[] = {
        {INT_MIN, DeckState::stopped}, {-1, DeckState::stopped}, {0, DeckState::stopped},
        {1, DeckState::playing},       {2, DeckState::paused},   {3, DeckState::ended},
        {4, DeckState::ended},         {7, DeckState::ended},    {INT_MAX, DeckState::ended},
    };
    for (const auto& [code, state] : cases) {
        EXPECT_EQ(deckStateFromCore(code), state) << code;
    }
}

// These positions are the numbers sent to the core, so reordering an enumeration would silently
// change the meaning of a call.
TEST(HollinEnumsTest, PositionsFollowTheDeclarations) {
    EXPECT_EQ(corePosition(MicMode::off), 0);
    EXPECT_EQ(corePosition(MicMode::always), 1);
    EXPECT_EQ(corePosition(SourceKind::camera), 0);
    EXPECT_EQ(corePosition(SourceKind::color), 4);
    EXPECT_EQ(corePosition(LayerFit::stretch), 0);
    EXPECT_EQ(corePosition(LayerFit::cover), 2);
    EXPECT_EQ(corePosition(Transition::cut), 0);
    EXPECT_EQ(corePosition(Transition::fadeThroughBlack), 2);
    EXPECT_EQ(corePosition(Transition::slide), 4);
}

TEST(HollinEnumsTest, TextFormNamesEnumerationAndValue) {
    EXPECT_EQ(toString(DeckState::playing), QStringLiteral("DeckState.playing"));
    EXPECT_EQ(toString(MicMode::always), QStringLiteral("MicMode.always"));
    EXPECT_EQ(toString(SourceKind::overlay), QStringLiteral("SourceKind.overlay"));
    EXPECT_EQ(toString(LayerFit::contain), QStringLiteral("LayerFit.contain"));
    EXPECT_EQ(toString(Transition::fadeThroughBlack), QStringLiteral("Transition.fadeThroughBlack"));
    // A value outside the declaration prints its number in parentheses, so it stays readable in
    // messages.
    EXPECT_EQ(toString(static_cast<Transition>(9)), QStringLiteral("Transition(9)"));
    EXPECT_EQ(toString(static_cast<SourceKind>(-1)), QStringLiteral("SourceKind(-1)"));
}
