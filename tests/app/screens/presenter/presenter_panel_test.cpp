// The presenter panel with the real controller: a typed verse goes to the preview, the studio's
// TAKE puts it on air, and the controls and the lower-third pill follow what is really on screen.
#include "presenter_screen_fixture.h"
#include "screens/presenter/presenter_panel.h"
#include "ui/kit/pill.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace {

// Runs the whole panel against the fixture's controller, studio and engine, following content from
// being picked, through staged on the preview, to on air and taken down again. Each stage is read
// back from the controller and from the widgets, so the pill, the buttons and the status line
// cannot drift from the real state. Most of the order matters: content must be staged before a
// take, and pump() must run before widgets are read after a direct call on the controller or
// engine.
class PresenterPanelTest : public PresenterScreenTest {};

TEST_F(PresenterPanelTest, ATypedVerseIsStagedAndTheStudiosTakePutsItOnAir) {
    auto* panel = show(new PresenterPanel(services));
    ASSERT_TRUE(panel->bibleReady());
    EXPECT_FALSE(find<QPushButton>("presenter-end")->isEnabled()) << "nothing held, nothing up";
    EXPECT_FALSE(has("lt-pill"));
    panel->showTab(PresenterPanel::bible);
    pump();

    auto* reference = find<QLineEdit>("bible-ref");
    ASSERT_TRUE(reference);
    QTest::keyClicks(reference, "Genesis 1:2");
    click("bible-go");

    ASSERT_TRUE(controller->verse());
    EXPECT_EQ(controller->verse()->label(), "Genesis 1:2");
    EXPECT_TRUE(staged(lowerThird())) << "the verse waits on the preview";
    EXPECT_FALSE(controller->live());
    EXPECT_EQ(find<Pill>("lt-pill")->text(), "STAGED");
    EXPECT_TRUE(has("lt-pill"));
    EXPECT_EQ(find<QLabel>("bible-current-label")->text(), "Genesis 1:2");
    // Staged content is enough to enable this button; it does not have to be on air.
    EXPECT_TRUE(find<QPushButton>("presenter-end")->isEnabled());
    // The lower-third fields mirror the verse too, with the translation's short name added after
    // the label.
    EXPECT_EQ(find<QLineEdit>("lt-heading")->text(), "Genesis 1:2 \u00B7 KJV");
    saveShot("panel-bible-staged");

    // The take comes from the engine, not from the panel, so the panel has to notice by itself
    // that its content went on air.
    f.engine->takePreview();
    pump();
    EXPECT_TRUE(controller->live());
    EXPECT_TRUE(lowerThird()->get<bool>("visible", false)) << "the strip is on air";
    EXPECT_EQ(find<Pill>("lt-pill")->text(), "ON AIR");
    EXPECT_EQ(find<QLabel>("lt-status")->text(), "On air. Edits show immediately.");
    find<QTabBar>("lt-tabs")->setCurrentIndex(1);
    saveShot("panel-on-air-look");

    click("presenter-end");
    EXPECT_FALSE(controller->live());
    EXPECT_FALSE(has("lt-pill")) << "no STAGED once everything was taken down";
    EXPECT_FALSE(find<QPushButton>("presenter-end")->isEnabled());
}

TEST_F(PresenterPanelTest, StagedGoesAwayWhenTheContentIsHiddenButKept) {
    auto* panel = show(new PresenterPanel(services));
    Q_UNUSED(panel);
    // The reference counts from zero for the book: ref(0, 1, 1) starts in the first book of the
    // translation.
    controller->loadVerse(ref(0, 1, 1));
    pump();
    EXPECT_EQ(find<Pill>("lt-pill")->text(), "STAGED");
    // Hiding keeps the content in the controller, so the pill must depend on what waits on the
    // preview and not on whether any content is held.
    controller->hide();
    pump();
    ASSERT_TRUE(controller->hasContent()) << "hide keeps the verse";
    EXPECT_FALSE(has("lt-pill")) << "nothing waits on the preview any more";
}

TEST_F(PresenterPanelTest, PresentDirectlyPutsStagedContentOnAir) {
    show(new PresenterPanel(services));
    controller->loadVerse(ref(0, 1, 1));
    pump();
    ASSERT_FALSE(controller->live());
    auto* direct = find<QPushButton>("presenter-direct");
    EXPECT_EQ(direct->text(), "Present directly");
    // Turning the mode on also sends what is already staged to air; it does not wait for the next
    // pick.
    click("presenter-direct");
    EXPECT_TRUE(controller->goLiveDirectly());
    EXPECT_TRUE(controller->live());
    EXPECT_EQ(direct->text(), "Present directly \u00B7 ON");
    EXPECT_EQ(find<QLabel>("presenter-hint")->text(),
              "Songs, verses and lower thirds go straight to air the moment you pick them.");
    click("presenter-direct");
    EXPECT_FALSE(controller->goLiveDirectly());
    EXPECT_TRUE(controller->live()) << "turning it off takes nothing down";
}

TEST_F(PresenterPanelTest, ABibleThatCannotLoadSaysWhyAndTriesAgain) {
    // An asset root without any files makes the load fail. The test needs its own unloaded Bible
    // and a controller built on it, so that nothing loaded earlier can answer instead.
    QTemporaryDir empty;
    app_assets::setRoot(empty.path());
    Bible unloaded;
    PresenterController other(*f.engine, *f.studio, &unloaded);
    services.presenter = &other;
    auto* panel = show(new PresenterPanel(services));
    panel->showTab(PresenterPanel::bible);
    // The error shows up only after some event rounds, so the test waits for it, but for 50 rounds
    // at most, so a panel that never reports fails instead of hanging.
    for (int i = 0; i < 50 && !has("bible-error"); ++i) pump();
    ASSERT_TRUE(has("bible-error")) << "no endless spinner";
    EXPECT_EQ(find<QLabel>("bible-error")->text(), QStringLiteral("This translation is not installed on this computer."));
    EXPECT_FALSE(panel->bibleReady());

    // The files must be back in place before the retry, which reads from the asset root again.
    app_assets::setRoot(assets.path());
    click("bible-retry");
    for (int i = 0; i < 50 && !panel->bibleReady(); ++i) pump();
    EXPECT_TRUE(panel->bibleReady());
    EXPECT_TRUE(has("bible-ref"));
    // The panel uses the controller and the Bible declared in this test, so it must be destroyed,
    // and its pending events handled, before those locals go out of scope.
    window.reset();
    drainEvents();
}

TEST_F(PresenterPanelTest, ChoosingTheSelectedDisplayChangesNothing) {
    auto* panel = show(new PresenterPanel(services));
    panel->showTab(PresenterPanel::bible);
    pump();
    ASSERT_EQ(controller->verseDisplay(), PresenterMode::lowerThird);
    // Clicking a checkable button that is already checked could uncheck it; the choice must stay
    // selected, and exactly one of the two may be checked after a switch.
    click("bible-display-lower");
    EXPECT_EQ(controller->verseDisplay(), PresenterMode::lowerThird);
    EXPECT_TRUE(find<QPushButton>("bible-display-lower")->isChecked());
    click("bible-display-full");
    EXPECT_EQ(controller->verseDisplay(), PresenterMode::fullScreen);
    EXPECT_TRUE(find<QPushButton>("bible-display-full")->isChecked());
    EXPECT_FALSE(find<QPushButton>("bible-display-lower")->isChecked());
}

}  // namespace
