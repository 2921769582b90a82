// The operator's typed or stored words reach the screen exactly as stored, in English and in
// French, even when they equal a text the French table translates; only the program's own fixed
// words around them change language.
#include "models/channel.h"
#include "models/source_def.h"
#include "screens/account/destinations_model.h"
#include "screens/presenter/overlay_summary.h"
#include "screens/presenter/song_rules.h"
#include "screens/studio/media_deck_model.h"
#include "screens/studio/studio_rules.h"
#include "services/graphics/presenter/song.h"
#include "ui/text/app_locale.h"
#include "ui/text/strings.h"

#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

class OperatorWords : public testing::Test {
protected:
    // The locale is shared by the whole process and the test's loop ends in French. Resetting it
    // here also covers a test that stops early at a failed ASSERT.
    void TearDown() override { AppLocale::instance().set(QStringLiteral("en")); }
};

// The overlay's name, "Mine", is in none of the expected texts, so a summary that showed the name
// in place of the configured words would fail.
SourceDef overlay(SourceType type, const QJsonObject& config) { return SourceDef(QStringLiteral("o"), QStringLiteral("Mine"), type, config); }

// A song whose title is itself a key of the French table. The title comes back as the reference of
// the slides, so "Preview" must stay as it is there in French too.
Song songWithSections() {
    Song song;
    song.id = QStringLiteral("s");
    song.title = QStringLiteral("Preview");
    SongSection verse;
    verse.id = QStringLiteral("v1");
    verse.type = SongSectionType::verse;
    // The chorus below gets no number of its own, which is why the expected labels are "Verse 1"
    // but plain "Chorus".
    verse.number = 1;
    verse.text = QStringLiteral("Line one");
    SongSection chorus;
    chorus.id = QStringLiteral("c");
    chorus.type = SongSectionType::chorus;
    chorus.text = QStringLiteral("Refrain line");
    song.sections = {verse, chorus};
    // The arrangement names sections by id, and the chips are numbered by their place in it: "v1"
    // then "c" gives "1. Verse 1|2. Chorus".
    song.arrangement = {QStringLiteral("v1"), QStringLiteral("c")};
    return song;
}

// An empty title leaves that item's pointer unset, so a case can fill in just the words it is
// about and leave the rest of the deck empty.
studio::DeckSnapshot deckWith(const QString& currentTitle, const QString& nextTitle, const QString& playlist) {
    studio::DeckSnapshot s;
    s.hasDeckSource = true;
    s.playlistName = playlist;
    s.playlistItems = 2;
    if (!currentTitle.isEmpty()) {
        auto current = std::make_shared<MediaItem>();
        current->title = currentTitle;
        s.current = current;
    }
    if (!nextTitle.isEmpty()) {
        auto next = std::make_shared<MediaItem>();
        next->title = nextTitle;
        s.next = next;
    }
    return s;
}

TEST_F(OperatorWords, PassUnchangedInBothLanguages) {
    // Each operator word below is also a key of the French table.
    ASSERT_TRUE(strings::frenchTable().contains(QStringLiteral("Live")));
    // Without these checks the test could pass for the wrong reason: a word missing from the table
    // would have no translation to be wrongly given.
    ASSERT_TRUE(strings::frenchTable().contains(QStringLiteral("Next")));
    ASSERT_TRUE(strings::frenchTable().contains(QStringLiteral("Preview")));
    // The table's lambdas capture these two strings by reference, and monitorLabel gets the
    // address of this one, so they must outlive the loop that calls them.
    const QString live = QStringLiteral("Live");
    const QString next = QStringLiteral("Next");
    const struct {
        const char* what;
        // A function, not a finished text: it runs inside the loop once the language is set. A
        // text built with the table would stay in the language of that moment.
        std::function<QString()> show;
        const char* english;
        const char* french;
    } cases[] = {
        {"lower third's title", [&] { return overlay_summary::summary(overlay(SourceType::lowerThird, {{"title", live}})); },
         "Live", "Live"},
        {"lower third's two lines",
         [&] { return overlay_summary::summary(overlay(SourceType::lowerThird, {{"title", live}, {"subtitle", next}})); },
         "Live — Next", "Live — Next"},
        {"ticker's text", [&] { return overlay_summary::summary(overlay(SourceType::ticker, {{"text", next}})); }, "Next", "Next"},
        {"logo's file name",
         [] { return overlay_summary::summary(overlay(SourceType::logo, {{"path", "/srv/art/Preview"}})); }, "Preview",
         "Preview"},
        {"the program's own words in a summary", [] { return overlay_summary::summary(overlay(SourceType::ticker, {})); },
         "No text yet", "Pas encore de texte"},
        {"song sections as stored, on the arrangement chips", [] { return song_rules::chipLabels(songWithSections()).join(u'|'); },
         "1. Verse 1|2. Chorus", "1. Verse 1|2. Chorus"},
        {"song sections as stored, on the slides", [] {
             QStringList labels;
             // One entry a slide, label before reference, so a translated section name and a
             // translated title would both show in the comparison.
             for (const PresenterSlide& slide : songWithSections().slides()) labels.append(slide.label + u'/' + slide.reference);
             return labels.join(u'|');
         },
         "Verse 1/Preview|Chorus/Preview", "Verse 1/Preview|Chorus/Preview"},
        {"media title on the deck", [&] { return studio::deckHeader(deckWith(next, {}, {})).title; }, "Next", "Next"},
        {"playlist name on the deck", [&] { return studio::deckHeader(deckWith({}, {}, live)).subtitle; }, "Live", "Live"},
        {"next title after the looked-up label", [&] { return studio::nextLine(deckWith(QStringLiteral("Intro"), live, {})); },
         "Next: Live", "Suivant : Live"},
        {"scene name after the monitor's word", [&] { return studio::monitorLabel(QStringLiteral("Preview"), &live); },
         "PREVIEW · Live", "APERÇU · Live"},
        {"manual channel's host",
         [] { return studio::channelSubtitle(Channel::makeManual(QStringLiteral("Live"), {QStringLiteral("rtmp://Preview/app"), QStringLiteral("k")})); },
         "Preview", "Preview"},
        {"destination's host",
         [] { return destinations::targetLine({QStringLiteral("rtmps://Live:443/app"), QStringLiteral("k")}); }, "Live · RTMPS",
         "Live · RTMPS"},
    };
    for (const char* code : {"en", "fr"}) {
        AppLocale::instance().set(QString::fromLatin1(code));
        // The expected column follows the code the locale reports after the change.
        const bool french = AppLocale::instance().code() == QLatin1String("fr");
        for (const auto& c : cases) {
            // The expected texts hold dashes, middle dots and "Ç" as UTF-8. The case's name and
            // the language code tell which of the many passes failed.
            EXPECT_EQ(c.show(), QString::fromUtf8(french ? c.french : c.english)) << c.what << " in " << code;
        }
    }
}

}  // namespace
