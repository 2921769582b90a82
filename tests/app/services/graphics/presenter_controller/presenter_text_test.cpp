/*
 * Turns presenter content into displayed or stored text and checks the results: headings, one-line
 * text, scales for each kind of content, mode names and ticker items. The tests call free
 * functions with literal input, so they need no controller, studio or core and share no state. The
 * ticker items also go through a full cycle of reading, writing and reading again, which must give
 * the same list.
 */
#include "services/graphics/presenter_text.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

TEST(PresenterText, HeadingJoinsLabelAndReferenceLeavingOutEmptyOnes) {
    struct Case {
        PresenterSlide slide;
        QString heading;
    };
    // A slide is given as label, text and reference. The dot appears only when both label and
    // reference are there, and the text never enters the heading.
    const Case cases[] = {
        {{"Chorus", "a", "Amazing Grace"}, QStringLiteral("Chorus \u00B7 Amazing Grace")},
        {{"Romans 8:28", "text", ""}, "Romans 8:28"},
        {{"", "text", "KJV"}, "KJV"},
        {{"", "text", ""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(presenter_text::heading(c.slide), c.heading) << c.slide.label.toStdString();
}

TEST(PresenterText, EveryKindOfLineBreakBecomesTheSpacedDot) {
    const QString dot = QStringLiteral("  \u00B7  ");
    EXPECT_EQ(presenter_text::oneLine("a\nb"), "a" + dot + "b");
    // "\r\n" counts as one break and gives one dot, while a lone "\r" is a break of its own.
    EXPECT_EQ(presenter_text::oneLine("a\r\nb\rc"), "a" + dot + "b" + dot + "c");
    EXPECT_EQ(presenter_text::oneLine("one line"), "one line");
}

TEST(PresenterText, ScalesPerKind) {
    using K = PresenterContentKind;
    EXPECT_EQ(presenter_text::scalesFor(K::song), (presenter_text::LowerThirdScales{0.6, 1.2}));
    EXPECT_EQ(presenter_text::scalesFor(K::verse), (presenter_text::LowerThirdScales{0.55, 1.3}));
    for (K other : {K::none, K::images, K::manual})
        EXPECT_EQ(presenter_text::scalesFor(other), (presenter_text::LowerThirdScales{1.0, 1.0}));
}

TEST(PresenterText, ModesAreStoredAsFullAndLower) {
    EXPECT_EQ(presenter_mode::storedName(PresenterMode::fullScreen), "full");
    EXPECT_EQ(presenter_mode::storedName(PresenterMode::lowerThird), "lower");
    EXPECT_EQ(presenter_mode::fromStored(QStringLiteral("full")), PresenterMode::fullScreen);
    // The match is exact and case-sensitive: a missing value, "Full" and an empty string all fall
    // back to the lower third.
    for (const std::optional<QString>& other : {std::optional<QString>(), std::optional<QString>("Full"),
                                                std::optional<QString>("lower"), std::optional<QString>("")})
        EXPECT_EQ(presenter_mode::fromStored(other), PresenterMode::lowerThird);
}

TEST(TickerItems, StoredItemsAreReadLeniently) {
    // Of five entries the three objects survive. The bare string and the 7 are dropped, a null or
    // missing title becomes empty, and the number 42 becomes the text "42".
    const QJsonArray stored{
        QJsonObject{{"title", "News"}, {"text", "Markets open"}},
        QStringLiteral("not a map"),
        QJsonObject{{"text", "No title"}},
        QJsonObject{{"title", QJsonValue::Null}, {"text", 42}},
        7,
    };
    const QList<TickerItem> items = ticker_items::fromConfig(stored);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (TickerItem{"Markets open", "News"}));
    EXPECT_EQ(items[1], (TickerItem{"No title", ""}));
    EXPECT_EQ(items[2], (TickerItem{"42", ""}));
    // A value that is not an array gives an empty list, even an object that looks like a single
    // item.
    EXPECT_TRUE(ticker_items::fromConfig(QJsonObject{{"text", "x"}}).isEmpty());
    EXPECT_TRUE(ticker_items::fromConfig(QJsonValue()).isEmpty());

    const QJsonArray back = ticker_items::toConfig(items);
    EXPECT_EQ(back.at(2).toObject(), (QJsonObject{{"title", ""}, {"text", "42"}}));
    EXPECT_EQ(ticker_items::fromConfig(back), items);
}

}  // namespace
