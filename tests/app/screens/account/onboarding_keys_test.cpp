// A newcomer without a mouse: the buttons of the way in answer Return and Enter as Space, once
// for a key held down, and a page a key opens shows where its focus went.
#include "account_fixture.h"
#include "screens/account/intro_screen.h"
#include "screens/account/lock_setup_screen.h"
#include "screens/account/manual_connection_screen.h"
#include "screens/root/route_pages.h"
#include "ui/kit/button_keys.h"
#include "ui/kit/deck_card.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/theme/keyboard_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The main window over the fixture's stores, shown and active, on its first page.
std::unique_ptr<MainWindow> openWindow(AccountFixture& f) {
    // The steps are ordered: the window is shown, the stores are loaded, then the window is
    // activated. QApplication::focusWidget() is null while no window of the application is active,
    // so the focus checks need the last step.
    auto window = std::make_unique<MainWindow>(f.services, defaultRoutePages());
    window->resize(1100, 800);
    window->show();
    f.loadAll();
    window->activateWindow();
    // The result is not looked at here, since a gtest ASSERT cannot be used in a function that
    // returns a value; each test asserts isActiveWindow() itself.
    pumpUntil([&] { return window->isActiveWindow(); }, 30000);
    return window;
}

// A null page gives a null button, so a case that failed to reach its page is caught by the
// caller's one null check.
QPushButton* buttonOn(QWidget* page, const char* name) {
    return page ? page->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// From the welcome page to the manual destination, its server and key typed in.
ManualConnectionScreen* openManual(MainWindow& window) {
    // The card is looked up at once, without waiting, so the welcome page must already be the
    // root's content; on another page this returns null.
    auto* card = window.root()->content()->findChild<DeckCard*>(QStringLiteral("welcome-manual"));
    if (!card) return nullptr;
    emit card->tapped();
    auto* manual = qobject_cast<ManualConnectionScreen*>(window.navigator()->currentWidget());
    if (!manual) return nullptr;
    manual->findChild<QLineEdit*>(QStringLiteral("manual-url"))->setText(QStringLiteral("rtmp://ingest.example.tv/live"));
    manual->findChild<QLineEdit*>(QStringLiteral("manual-key"))->setText(QStringLiteral("key-1"));
    return manual;
}

// The key held down on the button: the press, two auto-repeats, the release.
void holdKey(QWidget* button, Qt::Key key) {
    // Enter on the keypad arrives with the keypad modifier, the main Return key without it.
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyPress(button, key, modifiers);
    for (int i = 0; i < 2; ++i) {
        // The first press may already have left the page; the repeats and the release go to the
        // button only while it is still visible.
        if (!button->isVisible()) break;
        // The last argument marks the event as an auto-repeat, which is what tells a held key from
        // separate presses.
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), true);
        QApplication::sendEvent(button, &repeat);
    }
    if (button->isVisible()) QTest::keyRelease(button, key, modifiers);
}

// Runs three buttons with two keys each, six runs in all, every one with its own fixture and
// window so that no state carries over. A run reaches the page, holds the key on the button, waits
// for the outcome, then counts the clicks.
TEST(OnboardingKeys, TheNewcomersButtonsAnswerReturnAndEnterOnce) {
    // A QPushButton by itself clicks on Space, but on Return or Enter only when it is a default or
    // auto-default button, so the handling is installed on the application before any window
    // opens.
    ui::installButtonKeys(*qApp);
    // Each button on its page, and what one press of it leads to.
    const struct {
        const char* button;
        // Returns the page that holds the button, or null if it could not be reached.
        std::function<QWidget*(AccountFixture&, MainWindow&)> reach;
        std::function<bool(AccountFixture&, MainWindow&)> done;
    } cases[] = {
        {"intro-next", [](AccountFixture&, MainWindow& w) { return w.root()->content(); },
         [](AccountFixture&, MainWindow& w) {
             // The page must be exactly 1, so ending further along does not count as done.
             auto* intro = qobject_cast<IntroScreen*>(w.root()->content());
             return intro && intro->page() == 1;
         }},
        {"manual-save",
         [](AccountFixture& f, MainWindow& w) -> QWidget* {
             // The intro is marked seen after the window has opened, which must bring up the
             // welcome page before openManual looks for its card.
             f.settings.update([](AppSettings& s) { s.introSeen = true; });
             return openManual(w);
         },
         [](AccountFixture& f, MainWindow& w) {
             return f.session.manualChannel() && qobject_cast<LockSetupScreen*>(w.navigator()->currentWidget());
         }},
        {"lock-skip",
         [](AccountFixture& f, MainWindow& w) -> QWidget* {
             f.settings.update([](AppSettings& s) { s.introSeen = true; });
             ManualConnectionScreen* manual = openManual(w);
             if (!manual) return nullptr;
             buttonOn(manual, "manual-save")->click();
             pumpUntil([&] { return qobject_cast<LockSetupScreen*>(w.navigator()->currentWidget()) != nullptr; });
             // The cast is made again after the wait: if the wait ran out it gives null, and the
             // test stops at the button's null check.
             return qobject_cast<LockSetupScreen*>(w.navigator()->currentWidget());
         },
         [](AccountFixture& f, MainWindow& w) {
             return f.lock.prompted() && w.navigator()->depth() == 1 && w.root()->route() == RootRoute::studio;
         }},
    };
    for (const auto& c : cases) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            const std::string where = std::string(c.button) + (key == Qt::Key_Return ? ", Return" : ", Enter");
            AccountFixture f;
            f.settings.tourSeen = true;
            std::unique_ptr<MainWindow> window = openWindow(f);
            ASSERT_TRUE(window->isActiveWindow()) << where;
            QPushButton* button = buttonOn(c.reach(f, *window), c.button);
            ASSERT_NE(button, nullptr) << where;
            int clicks = 0;
            // Counts clicked signals, so one press with two repeats must end at 1. The outcome
            // alone would not show an extra click.
            QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
            button->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), button) << where;
            holdKey(button, key);
            EXPECT_TRUE(pumpUntil([&] { return c.done(f, *window); })) << where << ": the press did nothing";
            EXPECT_EQ(clicks, 1) << where;
        }
    }
}

// The page a press opened gives its focus to its first stop: with the ring when a key pressed,
// without when the mouse did.
TEST(OnboardingKeys, APageOpenedByAKeyShowsWhereItsFocusWent) {
    ui::installButtonKeys(*qApp);
    const theme::KeyboardFocusMark* mark = theme::installKeyboardFocusMark(*qApp);
    enum class Press { space, returnKey, click };
    // The last field says whether the focus ring is expected: yes for the two keys, no for the
    // click.
    const struct { const char* name; Press press; bool ring; } presses[] = {
        {"Space", Press::space, true},
        {"Return", Press::returnKey, true},
        {"a click", Press::click, false},
    };
    // A page that takes the root page's place (the intro's Skip), and one pushed over it (the
    // welcome page's "Anonymous user").
    const struct { const char* name; bool introSeen; const char* control; } opens[] = {
        {"the welcome page", false, "intro-skip"},
        {"the manual destination", true, "welcome-manual"},
    };
    for (const auto& o : opens) {
        for (const auto& p : presses) {
            const std::string where = std::string(o.name) + " by " + p.name;
            AccountFixture f;
            // Decides which page comes first: false opens the intro, which has "intro-skip", and
            // true the welcome page, which has "welcome-manual".
            f.settings.introSeen = o.introSeen;
            std::unique_ptr<MainWindow> window = openWindow(f);
            ASSERT_TRUE(window->isActiveWindow()) << where;
            // Both the navigator's page and the root's content are noted before the press, because
            // the new page may appear in either place.
            QWidget* before = window->navigator()->currentWidget();
            QWidget* first = window->root()->content();
            auto* control = first->findChild<QWidget*>(QLatin1String(o.control));
            ASSERT_NE(control, nullptr) << where;
            // The control gets its focus as if by Tab in every run, the click included, so the
            // click is tested after keyboard use.
            control->setFocus(Qt::TabFocusReason);
            switch (p.press) {
            case Press::space: QTest::keyClick(control, Qt::Key_Space); break;
            case Press::returnKey: QTest::keyClick(control, Qt::Key_Return); break;
            case Press::click: QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, 4)); break;
            }
            ASSERT_TRUE(pumpUntil([&] {
                // A pushed page changes the navigator's current widget, as with "welcome-manual".
                // After "intro-skip" that widget stays the same and the root's content changes, so
                // the content is taken instead. Comparing with the first page keeps the wait going
                // until one of these has happened.
                QWidget* page = window->navigator()->currentWidget() != before ? window->navigator()->currentWidget()
                                                                                : window->root()->content();
                return page != first && page->isAncestorOf(QApplication::focusWidget());
            })) << where << ": no page opened, or it gave no focus";
            // One more round of events after the focus has moved, so that queued work is done
            // before the mark is read.
            pump();
            EXPECT_EQ(mark->marked() != nullptr, p.ring) << where;
            if (p.ring) {
                // The ring must be on the widget that has the focus now, not left on the control
                // that was pressed.
                EXPECT_EQ(mark->marked(), QApplication::focusWidget()) << where;
            }
        }
    }
}

}  // namespace
