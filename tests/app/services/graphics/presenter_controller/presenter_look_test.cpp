// The ticker's items and the lower third's design, colour and logo.
#include "controller_fixture.h"

namespace {

// Any ticker source is removed first, so the blank item has nothing to write to and the first real
// item has to create the source itself.
TEST_F(ControllerTest, TickerItemsAreAddedTrimmedAndRemoved) {
    for (const SourcePtr& s : ofType(SourceType::ticker)) f.studio->removeSource(s);
    ChangeCounter notified(controller.get(), &PresenterController::changed);

    controller->addTickerItem("   ", "Title");
    EXPECT_TRUE(ofType(SourceType::ticker).isEmpty()) << "a blank item creates nothing";
    EXPECT_EQ(notified.count(), 0);

    controller->addTickerItem("  Doors open at six \n", "  Notice ");
    const SourcePtr ticker = first(SourceType::ticker);
    ASSERT_TRUE(ticker);
    // The colour is read as qint64 because an opaque ARGB value does not fit a signed 32-bit int:
    // 0xFF120D07 is 4279373063, above 2147483647.
    EXPECT_EQ(ticker->get<qint64>("argb", 0), 0xFF120D07);
    EXPECT_EQ(ticker->get<int>("speed", 0), 120);
    // The "?" fallback tells a stored empty string from a missing key, which would read back as
    // "?".
    EXPECT_EQ(ticker->get<QString>("text", "?"), "");
    EXPECT_TRUE(ticker->get<bool>("visible", false)) << "on air at once";
    EXPECT_TRUE(controller->tickerOnAir());
    controller->addTickerItem("Second", "   ");
    EXPECT_EQ(controller->tickerItems(),
              (QList<TickerItem>{{"Doors open at six", "Notice"}, {"Second", ""}}));

    const int before = notified.count();
    // Two items are held, so 0 and 1 are the valid indices; 2 and -1 are ignored without a
    // notification.
    controller->removeTickerItem(2);
    controller->removeTickerItem(-1);
    EXPECT_EQ(notified.count(), before);
    controller->removeTickerItem(0);
    EXPECT_EQ(controller->tickerItems(), (QList<TickerItem>{{"Second", ""}}));
    // Removing one of two items leaves the strip visible. Only removing the last one empties the
    // list and hides it; the fallbacks below are the opposite of what is expected, so a missing
    // key fails too.
    EXPECT_TRUE(ticker->get<bool>("visible", false));
    controller->removeTickerItem(0);
    EXPECT_TRUE(ticker->get<QJsonArray>("items", {QJsonValue(1)}).isEmpty());
    EXPECT_FALSE(ticker->get<bool>("visible", true));
    EXPECT_FALSE(controller->tickerOnAir());
}

TEST_F(ControllerTest, ATickerSwitchedOffElsewhereIsNotOnAir) {
    controller->addTickerItem("Item");
    ASSERT_TRUE(controller->tickerOnAir());
    // The edit goes through the studio and bypasses the controller, so tickerOnAir() has to follow
    // the source's own visible flag and not the number of items, which stays at 1.
    f.studio->editSource(first(SourceType::ticker), [](SourceDef& s) { s.config.insert("visible", false); });
    EXPECT_FALSE(controller->tickerOnAir());
    EXPECT_EQ(controller->tickerItems().size(), 1);
}

TEST_F(ControllerTest, StoredItemsAreNormalisedByTheNextEdit) {
    const SourcePtr ticker = first(SourceType::ticker);
    ASSERT_TRUE(ticker);
    f.studio->editSource(ticker, [](SourceDef& s) {
        // A bare string and a numeric text, neither in the form the controller writes. The next
        // add drops the string, turns 5 into "5", fills in an empty title and only then appends
        // the new item.
        s.config.insert("items", QJsonArray{QStringLiteral("stray"), QJsonObject{{"text", 5}}});
    });
    controller->addTickerItem("New");
    EXPECT_EQ(ticker->get<QJsonArray>("items", {}),
              (QJsonArray{QJsonObject{{"title", ""}, {"text", "5"}}, QJsonObject{{"title", ""}, {"text", "New"}}}));
}

TEST_F(ControllerTest, LookChangesStageTheStripWhileNothingIsLive) {
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    const SourcePtr lt = lowerThird();
    controller->setLowerThirdStyle("gold");
    EXPECT_EQ(lt->get<QString>("style", ""), "gold");
    EXPECT_GT(notified.count(), 0);
    EXPECT_TRUE(staged(lt));

    controller->setLowerThirdLogo(QStringLiteral("/logos/church.png"));
    EXPECT_EQ(controller->lowerThirdLogoPath(), "/logos/church.png");
    // Passing nullopt clears the logo by storing an empty path; the key itself stays, or the "?"
    // fallback would come back.
    controller->setLowerThirdLogo(std::nullopt);
    EXPECT_EQ(lt->get<QString>("logoPath", "?"), "");

    // An older design name reads back as today's.
    controller->setLowerThirdStyle("pill");
    EXPECT_EQ(lt->get<QString>("style", ""), "pill") << "stored as passed";
    EXPECT_EQ(controller->lowerThirdStyle(), "clean");

    // While live the look changes on the source only.
    controller->setWriteup("Host", "Name");
    controller->goLive();
    ASSERT_TRUE(controller->live());
    controller->setLowerThirdColor(0xFF00FF00);
    EXPECT_EQ(lt->get<qint64>("argb", 0), 0xFF00FF00);
    EXPECT_FALSE(staged(lt));
}

TEST_F(ControllerTest, TheStyleInFullScreenModeIsStoredQuietlyButTheColourStages) {
    // Loading a picture switches the controller to full screen, so the strip is not what is staged
    // when the look changes begin. The asserts hold that starting point.
    controller->loadImages({"/p/1.png"});
    const SourcePtr lt = lowerThird();
    ASSERT_EQ(controller->mode(), PresenterMode::fullScreen);
    ASSERT_FALSE(staged(lt));
    ChangeCounter notified(controller.get(), &PresenterController::changed);

    controller->setLowerThirdStyle("event");
    EXPECT_EQ(lt->get<QString>("style", ""), "event");
    EXPECT_EQ(notified.count(), 0);
    EXPECT_FALSE(staged(lt));

    controller->setLowerThirdColor(0xFF0000FF);
    // The counter is still at 0 after the style change, so this single notification belongs to the
    // colour, which stages the strip even in full screen mode.
    EXPECT_EQ(notified.count(), 1);
    EXPECT_TRUE(staged(lt));
}

}  // namespace
