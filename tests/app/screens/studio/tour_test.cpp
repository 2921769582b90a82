// The guided tour over a window: where its card goes, the outline, the end of the tour, the
// swallowed taps and the replay from a pushed page.
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"
#include "ui/kit/standing_notice.h"
#include "ui/shell/navigator.h"
#include "ui/tour/tour.h"
#include "ui/tour/tour_keys.h"
#include "ui/tour/tour_overlay.h"
#include "ui/tour/tour_steps.h"
#include "ui/theme/keyboard_focus.h"
#include "support/preference_folder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class TourTest : public ::testing::Test {
protected:
    void SetUp() override {
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        ASSERT_TRUE(waitFor(settings.load()));
        bindTour(&settings, &clock);
        window = std::make_unique<QWidget>();
        window->resize(1000, 1000);
    }
    void TearDown() override {
        window.reset();
        bindTour(nullptr, nullptr);
        drainEvents();
    }

    // A control bearing `key` at `rect` of the window.
    QPushButton* control(TourKey key, const QRect& rect) {
        auto* w = new QPushButton(tourKeyName(key), window.get());
        w->setGeometry(rect);
        attachTourKey(w, key);
        return w;
    }

    // Shows the window as the active one, so that its controls take the keyboard focus.
    bool activate() {
        window->show();
        window->activateWindow();
        QDeadlineTimer deadline(30000);
        while (!window->isActiveWindow() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return window->isActiveWindow();
    }

    // The tour over the active window, started while `focused` (clicked) has the focus.
    TourOverlay* startTourFocusedOn(QWidget* focused) {
        if (!activate()) return nullptr;
        focused->setFocus(Qt::MouseFocusReason);
        return startTour();
    }

    TourOverlay* startTour() {
        window->show();
        showEncoderTour(window.get());
        drainEvents();
        return tourOverlayOf(window.get());
    }

    PreferenceFolder dir;
    AppSettings settings;
    ManualClock clock;
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(TourTest, WelcomeStepSitsAtTheBottomWithoutOutline) {
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->step(), 0);
    EXPECT_EQ(tour->title(), QStringLiteral("Welcome to Quillon"));
    EXPECT_FALSE(tour->spotlight());
    EXPECT_FALSE(tour->cardAtTop());
    EXPECT_TRUE(tour->backButton()->isHidden());
    EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Next"));
    EXPECT_LE(tour->card()->width(), TourOverlay::kCardMaxWidth);
    // Starting again while one runs adds no second tour.
    showEncoderTour(window.get());
    EXPECT_EQ(window->findChildren<TourOverlay*>().size(), 1);
}

TEST_F(TourTest, CardMovesToTheTopOnlyWhenTheOutlineIsBelow55Percent) {
    control(TourKey::program, QRect(100, 600, 300, 100));  // centre 650 of 1000: below the line
    control(TourKey::goLive, QRect(100, 500, 300, 100));   // outline centre exactly at 550: stays
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);

    tour->goTo(1);
    EXPECT_FALSE(tour->spotlight());  // cleared until measured
    clock.advance(TourOverlay::kMeasureDelayMs);
    ASSERT_TRUE(tour->spotlight());
    EXPECT_EQ(*tour->spotlight(), QRect(94, 594, 312, 112));
    EXPECT_TRUE(tour->cardAtTop());

    tour->goTo(2);
    clock.advance(TourOverlay::kMeasureDelayMs);
    ASSERT_TRUE(tour->spotlight());
    EXPECT_FALSE(tour->cardAtTop());
    EXPECT_EQ(tour->backButton()->isHidden(), false);
}

TEST_F(TourTest, AStepWhoseControlIsMissingShowsNoOutline) {
    auto* hidden = control(TourKey::sources, QRect(0, 900, 100, 50));
    hidden->hide();
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    tour->goTo(4);  // sources
    clock.advance(TourOverlay::kMeasureDelayMs);
    EXPECT_FALSE(tour->spotlight());
    EXPECT_FALSE(tour->cardAtTop());
    EXPECT_EQ(tour->title(), QStringLiteral("Sources"));
}

TEST_F(TourTest, ControlScrolledOutOfViewIsBroughtIntoViewFirst) {
    auto* scroll = new QScrollArea(window.get());
    scroll->setGeometry(0, 0, 1000, 400);
    auto* content = new QWidget;
    content->setFixedSize(980, 3000);
    auto* target = new QPushButton(QStringLiteral("media"), content);
    target->setGeometry(10, 2500, 200, 80);
    attachTourKey(target, TourKey::media);
    scroll->setWidget(content);
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    tour->goTo(7);
    clock.advance(TourOverlay::kMeasureDelayMs);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(tour->spotlight());
    EXPECT_TRUE(QRect(0, 0, 1000, 400).intersects(*tour->spotlight()));
}

TEST_F(TourTest, DoneOnTheLastStepEndsTheTourAndMarksItSeen) {
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    tour->goTo(int(tourSteps().size()) - 1);
    EXPECT_EQ(tour->nextButton()->text(), QStringLiteral("Done"));
    tour->nextButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(settings.tourSeen);
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
    EXPECT_TRUE(window->findChildren<TourOverlay*>().isEmpty());
}

TEST_F(TourTest, SkipOnAnyStepMarksItSeen) {
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    tour->goTo(3);
    tour->skipButton()->click();
    drainEvents();
    EXPECT_TRUE(settings.tourSeen);
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
}

TEST_F(TourTest, TapsOutsideTheCardReachNothing) {
    auto* button = control(TourKey::about, QRect(20, 20, 120, 40));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    QWidget* hit = window->childAt(QPoint(60, 40));
    EXPECT_EQ(hit, tour);
    EXPECT_EQ(clicks, 0);
}

// The standing notice sits above the pages in the main window's own layout: its "Dismiss" takes a
// real click while the tour covers the pages, and the tour then covers the pages where they are.
TEST_F(TourTest, TheStandingNoticeAboveThePagesCanBeDismissedWhileTheTourRuns) {
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* notice = new StandingNotice;
    auto* nav = new Navigator(new QWidget);
    column->addWidget(noticeOverPages(notice, nav));
    notice->show(QStringLiteral("Your studio could not be read and was reset."));
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    auto* dismiss = notice->findChild<QPushButton*>(QStringLiteral("notice-dismiss"));
    ASSERT_TRUE(dismiss);
    const QPoint onDismiss = dismiss->mapTo(window.get(), dismiss->rect().center());
    EXPECT_EQ(window->childAt(onDismiss), dismiss);
    const QPoint onPage = nav->mapTo(window.get(), QPoint(60, 40));
    EXPECT_EQ(window->childAt(onPage), tour);

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onDismiss);
    drainEvents();
    EXPECT_FALSE(notice->showing());
    EXPECT_EQ(tourOverlayOf(window.get()), tour);
    EXPECT_FALSE(settings.tourSeen);
    // The pages moved up into the band's place; the tour covers them there.
    EXPECT_EQ(tour->geometry(), QRect(nav->mapTo(window.get(), QPoint(0, 0)), nav->size()));
    EXPECT_EQ(window->childAt(QPoint(60, 10)), tour);
}

TEST_F(TourTest, ReplayClosesPushedPagesAndStartsAThirdOfASecondLater) {
    auto* column = new QVBoxLayout(window.get());
    auto* root = new QWidget;
    auto* nav = new Navigator(root, window.get());
    column->addWidget(nav);
    auto* settingsPage = new QWidget;
    nav->push(settingsPage);
    window->show();
    replayTourFromHome(settingsPage);
    drainEvents();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
    clock.advance(319);
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
    clock.advance(1);
    EXPECT_NE(tourOverlayOf(window.get()), nullptr);
}

// The studio page as the root of a navigator, and a page to push over it.
TEST_F(TourTest, StartsOnlyOnTheCurrentPageAndPausesUnderAPushedPage) {
    auto* column = new QVBoxLayout(window.get());
    auto* studio = new QWidget;
    auto* nav = new Navigator(studio, window.get());
    column->addWidget(nav);
    auto* goLive = new QPushButton(QStringLiteral("Go live"), studio);
    goLive->setGeometry(10, 10, 200, 60);
    attachTourKey(goLive, TourKey::goLive);
    auto* pinSetup = new QWidget;
    nav->push(pinSetup);
    window->show();

    // Covered when it asks: nothing shows until the studio is the current page again.
    showEncoderTour(studio);
    drainEvents();
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
    nav->pop();
    drainEvents();
    TourOverlay* tour = tourOverlayOf(window.get());
    ASSERT_TRUE(tour);
    EXPECT_TRUE(tour->isVisible());
    EXPECT_EQ(tour->step(), 0);

    // A page pushed over the studio while the tour runs: the tour steps aside and keeps its step.
    tour->goTo(2);
    clock.advance(TourOverlay::kMeasureDelayMs);
    ASSERT_TRUE(tour->spotlight());
    auto* later = new QWidget;
    nav->push(later);
    drainEvents();
    EXPECT_TRUE(tour->paused());
    EXPECT_FALSE(tour->isVisible());
    QWidget* hit = window->childAt(QPoint(60, 40));
    EXPECT_NE(hit, tour);
    EXPECT_FALSE(settings.tourSeen);

    nav->pop();
    drainEvents();
    EXPECT_FALSE(tour->paused());
    EXPECT_TRUE(tour->isVisible());
    EXPECT_EQ(tour->step(), 2);
    clock.advance(TourOverlay::kMeasureDelayMs);
    EXPECT_TRUE(tour->spotlight());
}

TEST_F(TourTest, AStudioPageThatGoesAwayTakesItsTourAlongUnseen) {
    auto* studio = new QWidget(window.get());
    studio->resize(500, 500);
    window->show();
    showEncoderTour(studio);
    drainEvents();
    ASSERT_NE(tourOverlayOf(window.get()), nullptr);
    delete studio;
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
    EXPECT_TRUE(window->findChildren<TourOverlay*>().isEmpty());
    EXPECT_FALSE(settings.tourSeen);
}

TEST_F(TourTest, TheLastStepLeavesThePageScrolledBackToTheTop) {
    auto* scroll = new QScrollArea(window.get());
    scroll->setGeometry(0, 0, 1000, 400);
    auto* content = new QWidget;
    content->setFixedSize(980, 3000);
    auto* target = new QPushButton(QStringLiteral("media"), content);
    target->setGeometry(10, 2500, 200, 80);
    attachTourKey(target, TourKey::media);
    scroll->setWidget(content);
    TourOverlay* tour = startTour();
    ASSERT_TRUE(tour);
    tour->goTo(7);
    clock.advance(TourOverlay::kMeasureDelayMs);
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    tour->goTo(int(tourSteps().size()) - 1);
    tour->nextButton()->click();
    drainEvents();
    EXPECT_TRUE(settings.tourSeen);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

TEST_F(TourTest, ReplayForAWindowThatWentAwayShowsNothing) {
    QWidget other;
    other.resize(400, 400);
    other.show();
    window->show();
    const int timers = clock.activeTimers();
    replayTourFromHome(window.get());
    EXPECT_EQ(clock.activeTimers(), timers + 1) << "the replay waits";
    window.reset();
    EXPECT_EQ(clock.activeTimers(), timers) << "the replay left with its window";
    clock.advance(400);  // nothing to show on, and nothing crashes
    drainEvents();
    EXPECT_EQ(tourOverlayOf(&other), nullptr);
    for (QWidget* w : QApplication::allWidgets()) EXPECT_FALSE(qobject_cast<TourOverlay*>(w)) << "a tour started";
}

// The card keeps the keyboard: Tab and Shift+Tab go round its buttons, never to the page under
// it, and a focus the page takes comes back to the card.
TEST_F(TourTest, TabAndShiftTabGoRoundTheCardOnly) {
    auto* under = control(TourKey::about, QRect(20, 20, 120, 40));
    TourOverlay* tour = startTourFocusedOn(under);
    ASSERT_TRUE(tour);
    ASSERT_EQ(QApplication::focusWidget(), tour->nextButton());
    const auto walk = [&](Qt::KeyboardModifiers modifiers, int presses) {
        QStringList stops;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            stops.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none"));
        }
        return stops.join(QLatin1Char(' '));
    };
    // The welcome step has no "Back".
    EXPECT_EQ(walk(Qt::NoModifier, 3), QStringLiteral("tour-skip tour-next tour-skip"));
    EXPECT_EQ(walk(Qt::ShiftModifier, 2), QStringLiteral("tour-next tour-skip"));
    tour->goTo(1);
    tour->nextButton()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk(Qt::NoModifier, 4), QStringLiteral("tour-skip tour-back tour-next tour-skip"));
    EXPECT_EQ(walk(Qt::ShiftModifier, 3), QStringLiteral("tour-next tour-back tour-skip"));

    // "Back" pressed on the second step goes away with the focus: it moves to "Next".
    tour->backButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tour->backButton(), Qt::Key_Space);
    EXPECT_EQ(tour->step(), 0);
    EXPECT_EQ(QApplication::focusWidget(), tour->nextButton());

    // The page under the card taking the focus gives it straight back.
    under->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), tour->nextButton());
    EXPECT_FALSE(settings.tourSeen);
}

// Escape ends the tour as "Skip" does: `tourSeen` stored, the overlay gone, the focus back where
// it was before the tour.
TEST_F(TourTest, EscapeEndsTheTourAsSkipDoes) {
    auto* under = control(TourKey::about, QRect(20, 20, 120, 40));
    TourOverlay* tour = startTourFocusedOn(under);
    ASSERT_TRUE(tour);
    tour->goTo(3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents();
    EXPECT_TRUE(settings.tourSeen);
    EXPECT_EQ(tourOverlayOf(window.get()), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), under);
    AppSettings stored;
    ASSERT_TRUE(waitFor(stored.load()));
    EXPECT_TRUE(stored.tourSeen) << "stored, not only set";
}

// The first stop, "Next", shows the focus ring when the studio under the tour was reached by a key,
// not when it was reached by a click.
TEST_F(TourTest, TheFirstStopIsMarkedAfterAKey) {
    const theme::KeyboardFocusMark* mark = theme::installKeyboardFocusMark(*qApp);
    ASSERT_TRUE(activate());
    for (const bool key : {true, false}) {
        if (key) QTest::keyClick(window.get(), Qt::Key_Space);
        else QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(2, 2));
        TourOverlay* tour = startTour();
        ASSERT_TRUE(tour);
        ASSERT_EQ(QApplication::focusWidget(), tour->nextButton());
        EXPECT_EQ(mark->marked(), key ? tour->nextButton() : nullptr) << (key ? "after a key" : "after a click");
        tour->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(TourSteps, TableAndPlacement) {
    ASSERT_EQ(tourSteps().size(), 10);
    EXPECT_FALSE(tourSteps().first().key);
    EXPECT_EQ(tourSteps()[4].key, TourKey::sources);
    EXPECT_EQ(tourSteps().last().title, QStringLiteral("About & help"));
    EXPECT_FALSE(tourCardAtTop(std::nullopt, 1000));
    EXPECT_TRUE(tourCardAtTop(QRect(0, 551, 10, 0), 1000));
    EXPECT_FALSE(tourCardAtTop(QRect(0, 550, 10, 0), 1000));
    EXPECT_FALSE(tourHasBack(0));
    EXPECT_TRUE(tourHasBack(1));
    EXPECT_EQ(tourNextLabel(8), QStringLiteral("Next"));
    EXPECT_EQ(tourNextLabel(9), QStringLiteral("Done"));
}
