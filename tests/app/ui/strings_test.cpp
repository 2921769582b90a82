/*
 * Checks the interface's text layer from the table outwards: first the list of English and French
 * pairs, then exact lookup, number and count insertion, composed messages, ampersands in action
 * texts, and the choice of language. Some tests hand the language code straight to
 * strings::lookup, while t, countText and shownMessage follow the shared AppLocale instance, so
 * those tests set the language before each group of expectations. Loops that filter the table also
 * count their matches, so a filter that stops matching fails instead of passing with nothing
 * checked.
 */
#include "ui/text/action_text.h"
#include "ui/text/app_locale.h"
#include "ui/text/french_pairs.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"

#include <QRegularExpression>
#include <QSet>
#include "app/services/change_counter.h"
#include <gtest/gtest.h>

namespace {

// Puts the process language back after each test.
class Strings : public testing::Test {
protected:
    // The AppLocale instance outlives each test. Left in French, it would change what a later test
    // reads, and SettingTheSameCodeNotifiesNobody needs English at its start to see no change on
    // its first call.
    void TearDown() override { AppLocale::instance().set(QStringLiteral("en")); }
};

TEST_F(Strings, TableKeysAreUniqueAndPlaceholdersKept) {
    QSet<QString> keys;
    int count = 0;
    for (const strings::TextPair& pair : strings::frenchPairs()) {
        const QString english = QString::fromUtf8(pair.english);
        const QString french = QString::fromUtf8(pair.french);
        // Tested before the insert, since afterwards the set would contain every key and the check
        // would fail for all of them.
        EXPECT_FALSE(keys.contains(english)) << "duplicate key " << pair.english;
        keys.insert(english);
        EXPECT_FALSE(french.isEmpty()) << pair.english;
        // Only the number of placeholders is compared, not their place or spacing, so "{n}%" may
        // become "{n} %".
        EXPECT_EQ(english.count(QStringLiteral("{n}")), french.count(QStringLiteral("{n}"))) << pair.english;
        ++count;
    }
    // The list as written and the table built for lookup must both hold this many entries, so
    // adding or removing a pair means changing both numbers.
    EXPECT_EQ(count, 794);
    EXPECT_EQ(strings::frenchTable().size(), 794);
}

TEST_F(Strings, FrenchEqualsEnglishOnlyForTheNamedKeys) {
    QStringList same;
    for (const strings::TextPair& pair : strings::frenchPairs()) {
        if (QString::fromUtf8(pair.english) == QString::fromUtf8(pair.french)) same.append(QString::fromUtf8(pair.english));
    }
    // Sorting makes the comparison independent of the table's order. The expected list must stay
    // in the same order, where "{" comes after the letters.
    same.sort();
    EXPECT_EQ(same, (QStringList{"Audio", "Bible", "Cut", "Diagnostics", "Image", "Images", "Logo", "Microphone", "Noise gate", "Sections", "Sources", "Transitions", "Type", "{n} clip", "{n} clips", "{n} section", "{n} sections"}));
}

// A hint that names the Take button names it as the French button reads.
TEST_F(Strings, HintsNameTheTakeButtonAsItReads) {
    // Read from the table instead of written out here, so a new French name for the button makes
    // each hint that still uses the old one fail.
    const QString take = strings::lookup(QStringLiteral("Take"), QStringLiteral("fr"));
    int hints = 0;
    for (const strings::TextPair& pair : strings::frenchPairs()) {
        const QString english = QString::fromUtf8(pair.english);
        // The spaces on both sides keep longer words out, but also skip texts that end in the
        // word: "Ready — press Take" is not counted here and is pinned in GivenFrenchTexts
        // instead.
        if (!english.contains(QStringLiteral(" Take ")) && !english.contains(QStringLiteral(" TAKE "))) continue;
        ++hints;
        // The match is case-sensitive, so a hint that writes TAKE in English must still carry the
        // button's French name in its own casing.
        EXPECT_TRUE(QString::fromUtf8(pair.french).contains(take)) << pair.english;
    }
    EXPECT_GT(hints, 3);
}

TEST_F(Strings, GivenFrenchTexts) {
    // Two English keys may share one French text, as Save and Record do, so a French text cannot
    // be traced back to a single key.
    const struct { const char* english; const char* french; } cases[] = {
        {"Powered by ", "Propulsé par "},
        {"by Corvane", "par Corvane"},
        {"I'm an Corvane client", "Je suis client Corvane"},
        {"Save", "Enregistrer"},
        {"Record", "Enregistrer"},
        {"Retry", "Réessayer"},
        {"Try again", "Réessayer"},
        {"Take", "Enchaîner"},
        {"Ready — press Take", "Prête — appuyez sur Enchaîner"},
        {"Monitor", "Casque"},
        {"Off", "Désactivé"},
        {"On", "Activé"},
        {"LIVE NOW", "EN DIRECT"},
        {"ON AIR", "À L'ANTENNE"},
        {"FAILED", "ÉCHEC"},
        {"Lower third", "Synthé (bandeau)"},
        {"Bumpers & idents", "Bumpers et jingles vidéo"},
        {"How will you use the encoder?", "Comment utiliserez-vous l'encodeur ?"},
        {"Battery at {n}% — plug in to keep the broadcast running.", "Batterie à {n} % — branchez l'appareil pour maintenir la diffusion."},
        {"Overlays", "Habillage"},
        {"App", "Application"},
        {"Cancel", "Annuler"},
        {"Cut", "Cut"},
        {"Noise gate", "Noise gate"},
        {"Tap a scene to prepare it, then press Take to put it on air.",
         "Touchez une scène pour la préparer, puis appuyez sur Enchaîner pour la mettre à l'antenne."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strings::lookup(QString::fromUtf8(c.english), QStringLiteral("fr")), QString::fromUtf8(c.french)) << c.english;
    }
}

// An example the operator is meant to type stays usable in French: the Bible search reads
// English book names and words, so a quoted example keeps its English words, and the reference
// hint is not in the table at all. Stored section names are not either.
TEST_F(Strings, ExamplesToTypeAndStoredWordsStayAsWritten) {
    // Captures the words between straight double quotes after "e.g. ", without the quotes, so the
    // French may put its own quotation marks around them.
    const QRegularExpression quoted(QStringLiteral("e\\.g\\. \\\"([^\"]+)\\\""));
    int examples = 0;
    for (const strings::TextPair& pair : strings::frenchPairs()) {
        const QString english = QString::fromUtf8(pair.english);
        // The loop header does not advance the iterator; the single next() in the body does. A
        // second call there would skip an example or run past the last one.
        for (auto it = quoted.globalMatch(english); it.hasNext();) {
            ++examples;
            EXPECT_TRUE(QString::fromUtf8(pair.french).contains(it.next().captured(1))) << pair.english;
        }
    }
    EXPECT_GE(examples, 2);
    // The first entry has no quotes, so the pattern above would not find it; it is checked by its
    // absence from the table, like the section names.
    for (const char* text : {"e.g. John 3:16", "Verse", "Chorus", "Pre-chorus", "Bridge", "Intro", "Outro", "Tag", "Other"}) {
        EXPECT_FALSE(strings::frenchTable().contains(QString::fromUtf8(text))) << text;
    }
}

TEST_F(Strings, LookupIsExactAndFollowsTheLanguage) {
    AppLocale::instance().set(QStringLiteral("fr"));
    EXPECT_EQ(t("Cancel"), QStringLiteral("Annuler"));
    EXPECT_EQ(t("cancel"), QStringLiteral("cancel"));
    // The trailing space is part of the key: without it the text is unknown and comes back in
    // English, with it the French is found.
    EXPECT_EQ(t("Powered by"), QStringLiteral("Powered by"));
    EXPECT_EQ(t("Powered by "), QStringLiteral("Propulsé par "));
    EXPECT_EQ(t(""), QString());
    // A text missing from the table still gets its number, because the value is put in after the
    // lookup. The other order would look up "Valid for 5 more min", which is not the key.
    EXPECT_EQ(withNumber(t("Played {n} times"), 5), QStringLiteral("Played 5 times"));
    EXPECT_EQ(withNumber(t("Valid for {n} more min"), 5), QStringLiteral("Valide encore 5 min"));
    EXPECT_EQ(withNumber(t("Battery at {n}% — plug in to keep the broadcast running."), 12),
              QStringLiteral("Batterie à 12 % — branchez l'appareil pour maintenir la diffusion."));
    AppLocale::instance().set(QStringLiteral("en"));
    for (const strings::TextPair& pair : strings::frenchPairs()) {
        EXPECT_EQ(t(QString::fromUtf8(pair.english)), QString::fromUtf8(pair.english));
    }
}

// A count takes its language's singular: English for 1, French for 0 and 1; a count whose
// English always reads the plural keeps it.
TEST_F(Strings, CountsTakeTheSingularOfTheirLanguage) {
    const struct {
        qint64 n;
        const char* english;
        const char* french;
        // Expected when countText gets false as its last argument: English then keeps the plural
        // even for 1, giving "1 steps".
        const char* englishAlwaysPlural;
        const char* frenchOfThat;
    } cases[] = {
        {0, "0 lines", "0 ligne", "0 steps", "0 étape"},
        {1, "1 line", "1 ligne", "1 steps", "1 étape"},
        {2, "2 lines", "2 lignes", "2 steps", "2 étapes"},
        {12, "12 lines", "12 lignes", "12 steps", "12 étapes"},
    };
    for (const auto& c : cases) {
        AppLocale::instance().set(QStringLiteral("en"));
        EXPECT_EQ(countText("{n} line", "{n} lines", c.n), QString::fromUtf8(c.english));
        EXPECT_EQ(countText("{n} step", "{n} steps", c.n, false), QString::fromUtf8(c.englishAlwaysPlural));
        AppLocale::instance().set(QStringLiteral("fr"));
        EXPECT_EQ(countText("{n} line", "{n} lines", c.n), QString::fromUtf8(c.french));
        // The false argument leaves the French rule alone, so 0 and 1 still give "0 étape" and "1
        // étape".
        EXPECT_EQ(countText("{n} step", "{n} steps", c.n, false), QString::fromUtf8(c.frenchOfThat));
    }
}

// A message composed away from the screens is shown in French as a table text, a table text with
// its values put in, or a table prefix and what follows; what the table does not know (the
// panel's own words, a value) stays as it is.
TEST_F(Strings, ComposedMessagesAreShownInTheInterfaceLanguage) {
    const struct {
        const char* english;
        const char* french;
    } cases[] = {
        {"Cannot reach the panel. Check your internet connection.",
         "Impossible de joindre le panneau. Vérifiez votre connexion Internet."},
        {"Request failed (502)", "Échec de la requête (502)"},
        {"Request failed: the panel did not answer within 1.5 s", "Échec de la requête : le panneau n'a pas répondu en 1.5 s"},
        {"Request failed: the gzip-compressed answer could not be inflated",
         "Échec de la requête : la réponse compressée en gzip n'a pas pu être décompressée"},
        {"Refresh failed: a channel's \"name\" in the panel's answer is longer than 256 characters",
         "Échec de l'actualisation : le champ « name » d'une chaîne dépasse 256 caractères dans la réponse du panneau"},
        {"Could not save sign-in (channels): the keyring refused the entry",
         "Impossible d'enregistrer la connexion (channels) : the keyring refused the entry"},
        {"Request failed: Host requires authentication", "Échec de la requête : Host requires authentication"},
        {"These credentials do not match our records.", "These credentials do not match our records."},
        {"%1 and {n}", "%1 and {n}"},
        // A prefix is read before a text that opens with a value, which could take the prefix in.
        {"Request failed: 3 reconnects", "Échec de la requête : 3 reconnexions"},
    };
    for (const auto& c : cases) {
        AppLocale::instance().set(QStringLiteral("fr"));
        EXPECT_EQ(shownMessage(QString::fromUtf8(c.english)), QString::fromUtf8(c.french)) << c.english;
        AppLocale::instance().set(QStringLiteral("en"));
        // In English the message must come back untouched, including one with literal "%1" and
        // "{n}" in it.
        EXPECT_EQ(shownMessage(QString::fromUtf8(c.english)), QString::fromUtf8(c.english)) << c.english;
    }
}

// A menu item, button or tab shows every "&" of its text; none becomes a mnemonic.
TEST(ActionText, ShowsEveryAmpersand) {
    const struct { const char* text; const char* given; } cases[] = {
        {"Bumpers & idents", "Bumpers && idents"},
        {"Bumpers et jingles vidéo", "Bumpers et jingles vidéo"},
        {"&", "&&"},
        {"A && B", "A &&&& B"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each "&" is doubled on its own, even next to another, so "A && B" becomes "A &&&& B" and
        // the way back restores exactly two.
        const QString given = ui::actionText(QString::fromUtf8(c.text));
        EXPECT_EQ(given, QString::fromUtf8(c.given)) << c.text;
        EXPECT_EQ(ui::shownActionText(given), QString::fromUtf8(c.text)) << c.text;
    }
    // A text that skipped actionText loses its single "&" and keeps the spaces on both sides,
    // hence the two spaces.
    EXPECT_EQ(ui::shownActionText(QStringLiteral("Bumpers & idents")), QStringLiteral("Bumpers  idents"));
}

TEST_F(Strings, LocaleSetTable) {
    // Only the start of the code counts, in any case: "french" gives "fr", while "afr" and " fr"
    // fall back to English because nothing is trimmed or searched further in.
    const struct { const char* code; const char* result; } cases[] = {
        {"fr", "fr"}, {"FR", "fr"}, {"fr_CA", "fr"}, {"Fr-be", "fr"}, {"french", "fr"},
        {"en", "en"}, {"", "en"},   {"de", "en"},    {"afr", "en"},    {"f", "en"}, {" fr", "en"},
    };
    for (const auto& c : cases) {
        AppLocale::instance().set(QString::fromUtf8(c.code));
        EXPECT_EQ(AppLocale::instance().code(), QString::fromLatin1(c.result)) << c.code;
    }
}

TEST_F(Strings, SettingTheSameCodeNotifiesNobody) {
    AppLocale& locale = AppLocale::instance();
    ChangeCounter spy(&locale, &AppLocale::changed);
    locale.set(QStringLiteral("en"));
    EXPECT_EQ(spy.count(), 0);
    locale.set(QStringLiteral("fr-FR"));
    EXPECT_EQ(spy.count(), 1);
    // The comparison is made on the resulting language, not on the code given: "FR" and "fr-FR"
    // both mean "fr", so the count stays at 1.
    locale.set(QStringLiteral("FR"));
    EXPECT_EQ(spy.count(), 1);
    // "de" resolves to English, which differs from the current French, so this counts as a change.
    locale.set(QStringLiteral("de"));
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace
