/*
 * Drives the account pages as a user would, from the intro and the PIN pages to the channel
 * picker, the destinations and the sign-in. Tests build their own fixture, most of them load its
 * saved entries before creating a page, and then find controls by object name and click, type or
 * call the page directly. Work that finishes later is awaited with pumpUntil, so a result is read
 * only once its condition holds. PIN waits follow the fixture's clock, which moves only when a
 * test advances it. A restart is played by a second AppLock over the same store.
 */
#include "account_fixture.h"
#include "services/account/pin_marker.h"
#include "screens/account/about_screen.h"
#include "screens/account/channel_picker_screen.h"
#include "screens/account/destination_dialog.h"
#include "screens/account/destination_presets.h"
#include "screens/account/destinations_screen.h"
#include "screens/account/intro_screen.h"
#include "screens/account/lock_screen.h"
#include "screens/account/lock_setup_screen.h"
#include "screens/account/login_screen.h"
#include "screens/account/manual_connection_screen.h"
#include "screens/account/pin_pad.h"
#include "screens/page_links.h"
#include "screens/root/route_pages.h"
#include "services/store/diagnostics.h"
#include "support/fake_panel_server.h"
#include "ui/kit/notice.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/text/app_locale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Searches the whole tree below root and gives null when no child has both the name and the type.
// Tests use that null to show that a control is absent; where the result is dereferenced at once,
// the control has to exist.
template <typename T = QWidget>
T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// Goes through the screen's own typeDigit, so neither focus nor key events matter. The sixth digit
// starts a check by itself, so after six digits the caller has to wait until checking() is false;
// a shorter PIN waits for the unlock button.
void typeDigits(LockScreen& screen, const QString& digits) {
    for (QChar d : digits) screen.typeDigit(d);
}

// ---- intro and about ----

TEST(IntroScreen, SkipOnTheFirstPageMarksTheIntroSeenAsGetStartedDoes) {
    // Each way out of the intro gets a fresh fixture, because the first pass leaves introSeen set
    // and would make the second pass succeed without doing anything.
    for (bool skip : {true, false}) {
        AccountFixture f;
        IntroScreen intro(f.services);
        intro.resize(900, 700);
        intro.show();
        if (skip) {
            child<QPushButton>(&intro, QStringLiteral("intro-skip"))->click();
        } else {
            // The pages count from 0 to 7, so seven clicks reach the last one. Arriving there does
            // not yet mark the intro as seen; only the eighth click, on "Get started", does.
            for (int i = 0; i < 7; ++i) intro.nextButton()->click();
            EXPECT_EQ(intro.page(), 7);
            EXPECT_EQ(intro.nextButton()->text(), QStringLiteral("Get started"));
            EXPECT_EQ(intro.dots()->current(), 7);
            EXPECT_FALSE(f.settings.introSeen);
            intro.nextButton()->click();
        }
        EXPECT_TRUE(f.settings.introSeen) << skip;
    }
}

TEST(IntroScreen, ArrowKeysTurnPagesAndMissingPicturesShowAPlaceholder) {
    AccountFixture f;
    IntroScreen intro(f.services);
    intro.resize(900, 700);
    intro.show();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // sendEvent delivers to the pager before it returns, so the page can be checked on the next
    // line and the pager needs no keyboard focus.
    QCoreApplication::sendEvent(intro.pager(), &right);
    EXPECT_EQ(intro.page(), 1);
    EXPECT_EQ(intro.nextButton()->text(), QStringLiteral("Next"));
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(intro.pager(), &left);
    // The first left key goes from page 1 to 0; this second one finds no page before it and has to
    // stay at 0 instead of wrapping round to 7.
    QCoreApplication::sendEvent(intro.pager(), &left);
    EXPECT_EQ(intro.page(), 0);
    // Tests run from a folder without the shipped pictures: every slide still has its frame.
    const auto pictures = intro.findChildren<intro_view::Picture*>();
    ASSERT_EQ(pictures.size(), 8);
    for (auto* p : pictures) EXPECT_FALSE(p->loaded());
}

TEST(IntroScreen, ADragSidewaysTurnsThePage) {
    AccountFixture f;
    IntroScreen intro(f.services);
    intro.resize(900, 700);
    intro.show();
    // Sends a press at fromX, one move to toX and a release there, all at the same height. As Qt
    // has it for real mice, the move names no button of its own but reports the left one as held,
    // and the release reports none held any more.
    auto drag = [&](int fromX, int toX) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(fromX, 200), intro.pager()->mapToGlobal(QPointF(fromX, 200)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, QPointF(toX, 200), intro.pager()->mapToGlobal(QPointF(toX, 200)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(toX, 200), intro.pager()->mapToGlobal(QPointF(toX, 200)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(intro.pager(), &press);
        QCoreApplication::sendEvent(intro.pager(), &move);
        QCoreApplication::sendEvent(intro.pager(), &release);
    };
    // 400 pixels to the left turns forward to page 1. The next drag covers only 20 pixels, and the
    // last one goes 500 pixels to the right and turns back to page 0.
    drag(700, 300);
    EXPECT_EQ(intro.page(), 1);
    drag(400, 380);  // too short: stays
    EXPECT_EQ(intro.page(), 1);
    drag(200, 700);
    EXPECT_EQ(intro.page(), 0);
}

TEST(PinPad, TakesDigitsAndErasureFromTheKeyboard) {
    AccountFixture f;
    f.loadAll();
    LockSetupScreen setup(f.lock, true);
    auto* pad = setup.findChild<PinPad*>();
    ASSERT_NE(pad, nullptr);
    // The key code is 0 on purpose, so only the event's text can tell which digit was meant. The
    // "x" adds nothing, which leaves 123.
    for (const char* key : {"1", "2", "x", "3"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
        QCoreApplication::sendEvent(pad, &press);
    }
    EXPECT_EQ(setup.state().digits(), QStringLiteral("123"));
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(pad, &erase);
    EXPECT_EQ(setup.state().digits(), QStringLiteral("12"));
    EXPECT_EQ(pad->dots()->count(), 2);
    // A click on the pad's own key adds to the same digits as the keyboard: 12 becomes 127.
    child<QAbstractButton>(&setup, QStringLiteral("pin-key-7"))->click();
    EXPECT_EQ(setup.state().digits(), QStringLiteral("127"));
}

TEST(PinPad, KeysOfTheMainRowAndTheKeypad) {
    using A = PinPadKey::Action;
    // Each row gives the key code, text and modifiers of one key press and the action it has to
    // become. An empty PinPadKey means that the pad leaves the key alone. The function needs no
    // widget, so the rows are checked without focus or events.
    const struct { int key; const char* text; Qt::KeyboardModifiers mods; PinPadKey expected; } cases[] = {
        {Qt::Key_7, "7", Qt::NoModifier, {A::digit, QLatin1Char('7')}},
        {Qt::Key_7, "7", Qt::KeypadModifier, {A::digit, QLatin1Char('7')}},
        {Qt::Key_0, "", Qt::KeypadModifier, {A::digit, QLatin1Char('0')}},     // no text from the keypad
        {Qt::Key_2, "2", Qt::ShiftModifier, {A::digit, QLatin1Char('2')}},     // layouts with digits on Shift
        {Qt::Key_3, "3", Qt::ControlModifier, {}},                               // a shortcut, not a digit
        {Qt::Key_Backspace, "", Qt::NoModifier, {A::erase, {}}},
        {Qt::Key_Delete, "", Qt::KeypadModifier, {A::erase, {}}},
        {Qt::Key_Enter, "\r", Qt::KeypadModifier, {A::submit, {}}},
        {Qt::Key_Return, "\r", Qt::NoModifier, {A::submit, {}}},
        {Qt::Key_A, "a", Qt::NoModifier, {}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(pinPadKey(c.key, QString::fromLatin1(c.text), c.mods) == c.expected) << c.key << " " << c.text;
}

// Typed digits reach the pad of either screen wherever the focus is on its page, but never
// from a text field.
TEST(PinPad, BothScreensTakeTypedDigitsWhereverTheFocusIs) {
    AccountFixture f;
    f.loadAll();
    // A null focus name stands for the page itself. The other rows put the focus on the pad or on
    // a button beside it, where a key press has to find its way to the pad all the same.
    const struct { const char* screen; const char* focus; } cases[] = {
        {"setup", "pin-pad"}, {"setup", "lock-setup-save"}, {"setup", "lock-skip"}, {"setup", nullptr},
        {"lock", "pin-pad"},  {"lock", "lock-unlock"},      {"lock", nullptr},
    };
    for (const auto& c : cases) {
        const bool setup = QLatin1String(c.screen) == QLatin1String("setup");
        std::unique_ptr<QWidget> screen;
        if (setup) screen = std::make_unique<LockSetupScreen>(f.lock, true);
        else screen = std::make_unique<LockScreen>(f.lock, f.clock);
        screen->resize(500, 900);
        screen->show();
        // Qt gives a widget the keyboard focus only in an active window, so the page is shown and
        // activated, and those events are run, before setFocus is called.
        screen->activateWindow();
        pump();
        QWidget* focus = c.focus ? child(screen.get(), QString::fromLatin1(c.focus)) : screen.get();
        ASSERT_NE(focus, nullptr) << c.screen << " " << c.focus;
        focus->setFocus();
        // Main row and keypad are mixed: 1, 2 and 3 are typed, Backspace takes the 3 away and 9
        // follows, which leaves 129 and three dots. That stays below six digits, so the lock page
        // does not start a check in the middle of the row.
        QTest::keyClick(focus, Qt::Key_1);
        QTest::keyClick(focus, Qt::Key_2, Qt::KeypadModifier);
        QTest::keyClick(focus, Qt::Key_3);
        QTest::keyClick(focus, Qt::Key_Backspace);
        QTest::keyClick(focus, Qt::Key_9, Qt::KeypadModifier);
        auto* pad = screen->findChild<PinPad*>();
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->dots()->count(), 3) << c.screen << " " << (c.focus ? c.focus : "window");
        if (setup) {
            EXPECT_EQ(static_cast<LockSetupScreen*>(screen.get())->state().digits(), QStringLiteral("129"));
        }
    }
    // A field on the same window keeps its typing.
    LockSetupScreen setupScreen(f.lock, true);
    // The field is a child of the set-up page, so a key it did not accept would travel up to the
    // page and count as a PIN digit. The 5 has to end in the field and leave the PIN empty.
    auto* field = new QLineEdit(&setupScreen);
    setupScreen.show();
    pump();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_5);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    EXPECT_TRUE(setupScreen.state().digits().isEmpty());
}

TEST(AboutScreen, VersionLineBeforeTheEngineHasStarted) {
    AccountFixture f;
    AboutScreen about(f.services);
    // No engine has been started here, so a dash stands in the place of its version.
    EXPECT_EQ(about.versionText(), QStringLiteral("Quillon · engine — · linux"));
    EXPECT_EQ(child<QLabel>(&about, QStringLiteral("about-version"))->text(), about.versionText());
}

// ---- lock and PIN set-up ----

TEST(LockScreen, WrongPinsThenTheGrowingWaitThenTheRightPin) {
    AccountFixture f;
    f.loadAll();
    ASSERT_TRUE(f.setPin(QStringLiteral("4821")));
    f.lock.lockNow();
    LockScreen screen(f.lock, f.clock);
    auto* unlock = child<QPushButton>(&screen, QStringLiteral("lock-unlock"));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        typeDigits(screen, QStringLiteral("000000"));  // six digits check at once
        // The PIN is checked in the background. Without this wait the next digits would be typed
        // while the check still runs, and the failure count and message could be read too early.
        ASSERT_TRUE(pumpUntil([&] { return !screen.state().checking(); })) << attempt;
        // Four wrong PINs bring only the plain message. The fifth is the first to ask for a wait,
        // of 10 seconds.
        if (attempt == 4) {
            EXPECT_EQ(screen.messageText(), QStringLiteral("Wrong PIN, try again."));
        }
    }
    EXPECT_EQ(f.lock.failures(), 5);
    EXPECT_EQ(screen.messageText(), QStringLiteral("Wrong PIN. Wait 10s before trying again."));
    typeDigits(screen, QStringLiteral("4821"));
    EXPECT_TRUE(screen.state().digits().isEmpty());  // refused during the wait
    EXPECT_FALSE(unlock->isEnabled());
    // The message counts down with the clock: 10 s less 4 s leaves 6 s, and another 6 s ends the
    // wait and brings the plain message back. No real time passes.
    f.clock.advance(4000);
    EXPECT_EQ(screen.messageText(), QStringLiteral("Wrong PIN. Wait 6s before trying again."));
    f.clock.advance(6000);
    EXPECT_EQ(screen.messageText(), QStringLiteral("Wrong PIN, try again."));
    // Four digits are enough to enable the button but do not start a check, unlike six, so the
    // click is needed. The right PIN also sets the failure count back to 0.
    typeDigits(screen, QStringLiteral("4821"));
    EXPECT_TRUE(unlock->isEnabled());
    unlock->click();
    ASSERT_TRUE(pumpUntil([&] { return !f.lock.locked(); }));
    EXPECT_EQ(f.lock.failures(), 0);
}

TEST(LockScreen, AWaitRunningBeforeARestartIsResumed) {
    AccountFixture f;
    f.loadAll();
    ASSERT_TRUE(f.setPin(QStringLiteral("4821")));
    f.lock.lockNow();
    {
        LockScreen screen(f.lock, f.clock);
        for (int i = 0; i < 6; ++i) {
            // Sits out whatever wait is left before typing. The fifth failure starts one of 10 s,
            // and without this step the digits of the sixth pass would be refused and the count
            // would stop at 5.
            f.clock.advance(f.lock.remainingWaitMs());
            typeDigits(screen, QStringLiteral("111111"));
            ASSERT_TRUE(pumpUntil([&] { return !screen.state().checking(); }));
        }
        ASSERT_EQ(f.lock.failures(), 6);
    }
    f.clock.advance(5000);  // the sixth wrong PIN asked for 20 s; 15 s are left
    // A new start: a new lock over the same keyring.
    AppLock restarted(&f.store, &f.clock);
    // The new lock shares only the store and the clock with the first one, so the failures and the
    // running wait can reach it only through what was saved.
    auto loading = restarted.load();
    ASSERT_TRUE(pumpUntil([&] { return restarted.loaded(); }));
    ASSERT_TRUE(restarted.locked());
    LockScreen screen(restarted, f.clock);
    EXPECT_EQ(screen.messageText(), QStringLiteral("Wrong PIN. Wait 15s before trying again."));
    // Even the right PIN is refused while the wait runs, so a restart does not get round it.
    typeDigits(screen, QStringLiteral("4821"));
    EXPECT_TRUE(screen.state().digits().isEmpty());
}

TEST(LockScreen, AnUnreadableKeyringSaysSoAndOffersToTryAgain) {
    AccountFixture f;
    f.loadAll();
    ASSERT_TRUE(f.setPin(QStringLiteral("4821")));
    // Set only after the PIN has been saved, so the store holds a PIN that nobody can read at the
    // moment.
    f.state->unavailable = true;
    // A new start over the same keyring, with the settings file's mark that a PIN is set.
    MemoryPinMarker marker;
    // The marker is kept apart from the keyring, so it can still tell that a PIN was set while the
    // keyring gives no answer.
    marker.set(true);
    AppLock lock(&f.store, &f.clock, {}, &marker);
    auto loading = lock.load();
    ASSERT_TRUE(pumpUntil([&] { return lock.loaded(); }));
    ASSERT_TRUE(lock.storeUnreadable());
    LockScreen screen(lock, f.clock);
    EXPECT_EQ(screen.messageText(), QStringLiteral("The saved PIN could not be read from this computer's keyring."));
    auto* retry = child<QPushButton>(&screen, QStringLiteral("lock-retry"));
    // The page is never shown in this test, and isVisible() is false for every child of a hidden
    // window. isVisibleTo asks instead whether the child would appear if the page were shown.
    EXPECT_TRUE(retry->isVisibleTo(&screen));
    EXPECT_FALSE(child(&screen, QStringLiteral("pin-pad"))->isVisibleTo(&screen));
    f.state->unavailable = false;
    // Trying again reads the store anew in place: the pad comes back on the same page. The message
    // is then the ordinary one for a locked device, so reading the PIN again does not open the
    // lock.
    retry->click();
    ASSERT_TRUE(pumpUntil([&] { return !lock.storeUnreadable(); }));
    EXPECT_TRUE(child(&screen, QStringLiteral("pin-pad"))->isVisibleTo(&screen));
    EXPECT_EQ(screen.messageText(), QStringLiteral("This device is locked to protect your studio and stream keys."));
}

// A damaged PIN digest keeps the lock closed, and the page says the lock data could not be read
// and how to open the studio without the PIN.
TEST(LockScreen, DamagedLockDataSaysSoWithTheWayOut) {
    AccountFixture f;
    f.loadAll();
    ASSERT_TRUE(f.setPin(QStringLiteral("4821")));
    // Damages one saved entry after setPin and leaves the others as they were. The new AppLock
    // below then meets it while loading, as it would after a restart.
    f.state->entries.insert(QStringLiteral("lock_hash"), QStringLiteral("0f3"));
    AppLock lock(&f.store, &f.clock);
    auto loading = lock.load();
    ASSERT_TRUE(pumpUntil([&] { return lock.loaded(); }));
    EXPECT_TRUE(lock.locked());
    LockScreen screen(lock, f.clock);
    const QString message = screen.messageText();
    // Compares only the start of the message, up to "from"; what follows there is left out of the
    // check.
    EXPECT_TRUE(message.startsWith(QStringLiteral("The app lock's saved data could not be read; it was kept aside. "
                                                  "To open the studio without a PIN, quit it, delete the line "
                                                  "lock_pin_set=true from ")))
        << message.toStdString();
    EXPECT_FALSE(child(&screen, QStringLiteral("pin-pad"))->isVisibleTo(&screen));
    EXPECT_TRUE(child<QPushButton>(&screen, QStringLiteral("lock-retry"))->isVisibleTo(&screen));
}

TEST(LockSetupScreen, MismatchStartsAgainAndAMatchTurnsTheLockOn) {
    AccountFixture f;
    f.loadAll();
    MainWindow window(f.services, defaultRoutePages());
    window.show();
    // The false means that this is not the first run: the page then has a back button and no
    // button to skip. It opens on top of the window's root page, to which it has to return at the
    // end.
    pages::openLockSetup(f.services, window.root(), false);
    auto* setup = qobject_cast<LockSetupScreen*>(window.navigator()->currentWidget());
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(child<QPushButton>(setup, QStringLiteral("lock-skip")), nullptr);  // only on the first run
    EXPECT_TRUE(setup->backButton()->isVisibleTo(setup));
    auto* save = child<QPushButton>(setup, QStringLiteral("lock-setup-save"));
    // The first save keeps 1234 and asks for it again, and the button changes from "Continue" to
    // "Save PIN". The repeat, 12345, differs, so the page drops both entries and goes back to the
    // first step, where 2580 is entered twice.
    for (QChar d : QStringLiteral("1234")) setup->typeDigit(d);
    save->click();
    for (QChar d : QStringLiteral("12345")) setup->typeDigit(d);
    EXPECT_EQ(save->text(), QStringLiteral("Save PIN"));
    save->click();
    EXPECT_EQ(setup->lineText(), QStringLiteral("The PINs did not match — start again."));
    EXPECT_EQ(save->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(setup->state().digits().isEmpty());
    for (QChar d : QStringLiteral("2580")) setup->typeDigit(d);
    save->click();
    for (QChar d : QStringLiteral("2580")) setup->typeDigit(d);
    save->click();
    // Waits for both results, the PIN in the lock and the page gone from the navigator, as they
    // need not come in the same turn of the event loop. The notice is then read from the window,
    // because the page has left by that time.
    ASSERT_TRUE(pumpUntil([&] { return f.lock.hasPin() && window.navigator()->depth() == 1; }));
    EXPECT_TRUE(window.notices()->showing());
    EXPECT_EQ(window.notices()->text(), QStringLiteral("App lock is on."));
}

// A French operator meets the PIN offer at the end of the first run and the lock page after it:
// both speak French, the wait's seconds included.
TEST(LockPages, TheOfferAndTheLockPageSpeakFrench) {
    // The locale is one object for the whole test program. The guard below puts English back even
    // when an ASSERT leaves the test early; otherwise later tests would compare their English
    // texts with French ones. Declared before the pages, it is also destroyed after them.
    AppLocale::instance().set(QStringLiteral("fr"));
    struct RestoreEnglish {
        ~RestoreEnglish() { AppLocale::instance().set(QStringLiteral("en")); }
    } restore;
    AccountFixture f;
    f.loadAll();
    LockSetupScreen setup(f.lock, true);
    auto* save = child<QPushButton>(&setup, QStringLiteral("lock-setup-save"));
    const struct {
        QString name;
        QString text;
    } shown[] = {
        {QStringLiteral("lock-setup-title"), QStringLiteral("Choisissez un PIN de 4 à 6 chiffres")},
        {QStringLiteral("lock-setup-save"), QStringLiteral("Continuer")},
        {QStringLiteral("lock-skip"), QStringLiteral("Pas maintenant — la laisser ouverte")},
    };
    for (const auto& s : shown) {
        QWidget* w = child(&setup, s.name);
        ASSERT_NE(w, nullptr) << s.name.toStdString();
        // Each name in the table has to belong to a label or a push button, since anything that is
        // not a label is read as a button.
        const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
        EXPECT_EQ(text, s.text) << s.name.toStdString();
    }
    EXPECT_EQ(setup.titleLabel()->text(), QStringLiteral("Protéger l'application"));
    EXPECT_TRUE(setup.lineText().startsWith(QStringLiteral("Facultatif.")));
    for (QChar d : QStringLiteral("1234")) setup.typeDigit(d);
    save->click();
    EXPECT_EQ(save->text(), QStringLiteral("Enregistrer le PIN"));
    for (QChar d : QStringLiteral("5678")) setup.typeDigit(d);
    save->click();
    EXPECT_EQ(setup.lineText(), QStringLiteral("Les PIN ne correspondent pas — recommencez."));

    // The set-up above ended in a mismatch and saved nothing, so the PIN for the lock page is set
    // through the fixture.
    ASSERT_TRUE(f.setPin(QStringLiteral("4821")));
    f.lock.lockNow();
    LockScreen screen(f.lock, f.clock);
    EXPECT_EQ(child<QPushButton>(&screen, QStringLiteral("lock-unlock"))->text(), QStringLiteral("Déverrouiller"));
    EXPECT_EQ(screen.messageText(),
              QStringLiteral("Cet appareil est verrouillé pour protéger votre studio et vos clés de diffusion."));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        typeDigits(screen, QStringLiteral("000000"));
        ASSERT_TRUE(pumpUntil([&] { return !screen.state().checking(); })) << attempt;
        if (attempt == 4) {
            EXPECT_EQ(screen.messageText(), QStringLiteral("PIN incorrect, réessayez."));
        }
    }
    // French writes "10 s" where the English page has "10s", so the unit belongs to the translated
    // text and not to the number put into it.
    EXPECT_EQ(screen.messageText(), QStringLiteral("PIN incorrect. Attendez 10 s avant de réessayer."));
}

// ---- manual connection ----

TEST(ManualConnectionScreen, ANewDestinationIsCheckedTrimmedSavedAndFollowedByThePinOffer) {
    AccountFixture f;
    f.loadAll();
    MainWindow window(f.services, defaultRoutePages());
    pages::openManualConnection(f.services, window.root(), std::nullopt, true);
    auto* page = qobject_cast<ManualConnectionScreen*>(window.navigator()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QPushButton>(page, QStringLiteral("manual-remove")), nullptr);
    EXPECT_EQ(page->keyField()->echoMode(), QLineEdit::Password);  // the key is masked
    // A refused scheme leaves the page open with an error and saves no channel, so the same page
    // can be filled in again below.
    page->urlField()->setText(QStringLiteral("srt://ingest.example.tv:9000"));
    page->keyField()->setText(QStringLiteral("k"));
    child<QPushButton>(page, QStringLiteral("manual-save"))->click();
    EXPECT_EQ(page->error(),
              QStringLiteral("Only rtmp:// and rtmps:// servers are supported in this version (SRT and WHIP are not)."));
    EXPECT_FALSE(f.session.manualChannel());
    // The preset supplies the name YouTube. The address it fills in is then replaced by hand, and
    // the name has to stay. The spaces round the address and the key are typed on purpose and must
    // not be saved.
    child<QPushButton>(page, QStringLiteral("manual-preset-youtube"))->click();
    page->urlField()->setText(QStringLiteral("  rtmp://mine.example/live "));
    page->keyField()->setText(QStringLiteral(" secret-key-1 "));
    child<QPushButton>(page, QStringLiteral("manual-save"))->click();
    ASSERT_TRUE(pumpUntil([&] { return f.session.manualChannel().has_value(); }));
    EXPECT_EQ(f.session.manualChannel()->name, QStringLiteral("YouTube"));
    EXPECT_EQ(f.session.manualChannel()->target,
              (StreamTarget{QStringLiteral("rtmp://mine.example/live"), QStringLiteral("secret-key-1")}));
    // Neither a PIN nor an earlier offer: the PIN set-up takes this page's place.
    ASSERT_TRUE(pumpUntil([&] { return qobject_cast<LockSetupScreen*>(window.navigator()->currentWidget()); }));
    // Still 2, the root and one page on it: the PIN set-up has replaced the connection page. Had
    // it been put on top, the depth would be 3.
    EXPECT_EQ(window.navigator()->depth(), 2);
}

TEST(ManualConnectionScreen, EditingOpensOnTheMatchingChipAndAnEarlierOfferGoesStraightBack) {
    AccountFixture f;
    f.loadAll();
    // The offer has to be marked as made before the page saves; otherwise the PIN set-up would
    // take the page's place, as in the test above, and the depth would not fall to 1.
    auto marking = f.lock.markPrompted();
    ASSERT_TRUE(pumpUntil([&] { return f.lock.prompted(); }));
    MainWindow window(f.services, defaultRoutePages());
    const Channel fb = Channel::makeManual(
        QStringLiteral("Page"), {presetFor(QStringLiteral("facebook")).ingest + QStringLiteral("abc"), QStringLiteral("k")});
    pages::openManualConnection(f.services, window.root(), fb, false);
    auto* page = qobject_cast<ManualConnectionScreen*>(window.navigator()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->preset(), QStringLiteral("facebook"));
    EXPECT_TRUE(child<QPushButton>(page, QStringLiteral("manual-preset-facebook"))->isChecked());
    EXPECT_NE(child<QPushButton>(page, QStringLiteral("manual-remove")), nullptr);
    // Saves without touching a field. The channel was only handed to the page and not to the
    // session, so finding it there afterwards shows that the save stored it.
    child<QPushButton>(page, QStringLiteral("manual-save"))->click();
    ASSERT_TRUE(pumpUntil([&] { return window.navigator()->depth() == 1; }));
    EXPECT_EQ(f.session.manualChannel()->name, QStringLiteral("Page"));
}

// ---- channel picker ----

QMap<QString, QString> accountEntries(bool signedIn, bool manual) {
    // The two flags give any mix of a signed-in account and a manual destination. The channel list
    // is built each time but goes in only with the account. No selected channel is ever among the
    // entries, so the pages start without a saved choice.
    QJsonArray channels;
    for (qint64 id : {11, 12}) {
        Channel c;
        c.id = id;
        c.name = QStringLiteral("Channel %1").arg(id);
        c.slug = QStringLiteral("c%1").arg(id);
        c.role = QStringLiteral("owner");
        c.target = {QStringLiteral("rtmps://ingest.example.tv/live"), QStringLiteral("key-%1").arg(id)};
        channels.append(c.toJson());
    }
    QMap<QString, QString> e;
    e.insert(QStringLiteral("onboarded"), QStringLiteral("1"));
    if (signedIn) {
        e.insert(QStringLiteral("token"), QStringLiteral("t"));
        e.insert(QStringLiteral("user"), QStringLiteral(R"({"id":1,"name":"Sam","email":"sam@example.tv","locale":"en"})"));
        e.insert(QStringLiteral("channels"), QString::fromUtf8(QJsonDocument(channels).toJson(QJsonDocument::Compact)));
    }
    if (manual)
        e.insert(QStringLiteral("manual_channel"),
                 QString::fromUtf8(QJsonDocument(Channel::makeManual(QStringLiteral("Own"), {QStringLiteral("rtmp://own.example/live"), QStringLiteral("k")})
                                                     .toJson())
                                       .toJson(QJsonDocument::Compact)));
    return e;
}

TEST(ChannelPickerScreen, WithoutASelectionTheFirstChannelCarriesTheCheckMark) {
    AccountFixture f(accountEntries(true, true));
    f.loadAll();
    ChannelPickerScreen picker(f.services, false);
    auto* first = child(&picker, QStringLiteral("channel-tile-11"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->findChild<QWidget*>(QStringLiteral("channel-check")), nullptr);
    EXPECT_EQ(child(&picker, QStringLiteral("channel-tile-12"))->findChild<QWidget*>(QStringLiteral("channel-check")), nullptr);
    // Tiles are named after their channel's id, and the manual destination has -1, hence the two
    // dashes.
    EXPECT_NE(child(&picker, QStringLiteral("channel-tile--1")), nullptr);
    EXPECT_FALSE(picker.backButton()->isVisibleTo(&picker));  // the first page has no way back
    EXPECT_TRUE(child<QToolButton>(&picker, QStringLiteral("channel-refresh"))->isVisibleTo(&picker));
    EXPECT_TRUE(child<QPushButton>(&picker, QStringLiteral("channel-sign-out"))->isEnabled());  // nothing on air
    EXPECT_EQ(child<QPushButton>(&picker, QStringLiteral("channel-manual"))->text(), QStringLiteral("Edit manual destination"));

    picker.tap(f.session.channels()[1]);
    ASSERT_TRUE(pumpUntil([&] { return f.session.selected() && f.session.selected()->id == 12; }));
    // The check mark may follow the selection a little later, so it gets its own wait. The tile is
    // looked up afresh on each try and may be missing for a moment, so this also holds if the
    // picker rebuilds its tiles.
    ASSERT_TRUE(pumpUntil([&] {
        auto* tile = child(&picker, QStringLiteral("channel-tile-12"));
        return tile && tile->findChild<QWidget*>(QStringLiteral("channel-check"));
    }));
}

TEST(ChannelPickerScreen, NamesFromThePanelAreShownAsTheyAre) {
    QMap<QString, QString> entries = accountEntries(true, false);
    Channel c;
    c.id = 21;
    c.name = QStringLiteral("<b>Chapel</b> <img src=x>");
    c.slug = QStringLiteral("c21");
    c.role = QStringLiteral("owner");
    c.target = {QStringLiteral("rtmps://ingest.example.tv/live"), QStringLiteral("key-21")};
    // Inserting under an existing key replaces the value, so this one channel takes the place of
    // 11 and 12.
    entries.insert(QStringLiteral("channels"),
                   QString::fromUtf8(QJsonDocument(QJsonArray{c.toJson()}).toJson(QJsonDocument::Compact)));
    AccountFixture f(entries);
    f.loadAll();
    ChannelPickerScreen picker(f.services, false);
    int shown = 0;
    for (QLabel* label : picker.findChildren<QLabel*>()) {
        // By default a QLabel guesses its format from the text and would draw this name as bold
        // type. Every label that carries the name therefore has to be set to plain text.
        if (!label->text().contains(QStringLiteral("<b>Chapel</b>"))) continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // Without this count the test would also pass if no label showed the name at all.
    EXPECT_GE(shown, 1);
}

TEST(ChannelPickerScreen, SignedOutWithAManualDestination) {
    AccountFixture f(accountEntries(false, true));
    f.loadAll();
    ChannelPickerScreen picker(f.services, true);
    EXPECT_NE(child(&picker, QStringLiteral("channel-tile--1")), nullptr);
    EXPECT_NE(child(&picker, QStringLiteral("channel-edit-manual")), nullptr);
    EXPECT_NE(child(&picker, QStringLiteral("channel-sign-in")), nullptr);
    // The sign-out button is not created at all, whereas the refresh button exists and is only
    // hidden, so the two are checked in different ways.
    EXPECT_EQ(child(&picker, QStringLiteral("channel-sign-out")), nullptr);
    EXPECT_FALSE(child<QToolButton>(&picker, QStringLiteral("channel-refresh"))->isVisibleTo(&picker));
}

// ---- destinations ----

TEST(DestinationsScreen, AddEditAndDeleteAskingFirst) {
    AccountFixture f;
    DestinationsScreen page(f.services);
    EXPECT_NE(child(&page, QStringLiteral("destinations-empty")), nullptr);
    // The log is shared by the whole program, so its length is noted here and only the lines added
    // from now on are searched for the key at the end.
    const qsizetype logged = Diagnostics::instance().lines().size();

    // A new destination on YouTube with a key and no name.
    destinations::DialogValues values = destinations::initialValues(nullptr);
    // Only the key is filled in. The name left empty becomes that of the preset, YouTube, and the
    // destination starts enabled.
    values.key = QStringLiteral("yt-secret-77");
    page.apply(nullptr, DestinationDialog::Answer::save, values);
    ASSERT_EQ(f.studio.destinations().size(), 1);
    DestinationPtr d = f.studio.destinations().first();
    EXPECT_EQ(d->name, QStringLiteral("YouTube"));
    EXPECT_TRUE(d->enabled);
    EXPECT_EQ(d->platform, QStringLiteral("youtube"));

    // An unsupported scheme changes nothing.
    destinations::DialogValues bad = destinations::initialValues(d.get());
    // The page refuses the whole edit, so the destination keeps the address it got from the
    // preset.
    bad.server = QStringLiteral("srt://h:9000");
    page.apply(d, DestinationDialog::Answer::save, bad);
    EXPECT_EQ(d->target.serverUrl, presetFor(QStringLiteral("youtube")).ingest);

    // Editing with an emptied name keeps the name.
    destinations::DialogValues edit = destinations::initialValues(d.get());
    edit.name = QString();
    // The scheme is accepted in capitals. The line on the page then shows only the host and the
    // scheme, without the port 443 or the path "app".
    edit.server = QStringLiteral("RTMPS://live.example.com:443/app");
    page.apply(d, DestinationDialog::Answer::save, edit);
    EXPECT_EQ(d->name, QStringLiteral("YouTube"));
    pump();
    auto* line = child<QLabel>(&page, QStringLiteral("destination-line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("live.example.com · RTMPS"));

    // Deleting asks first; "no" keeps it.
    int asked = 0;
    // Stands in for the question to the user and counts how often it is asked: ++asked == 2
    // answers no the first time and yes the second. A final count of 2 shows one question for each
    // removal.
    page.confirmDelete = [&](const Destination&) { return ++asked == 2; };
    page.apply(d, DestinationDialog::Answer::remove, {});
    EXPECT_EQ(f.studio.destinations().size(), 1);
    page.apply(d, DestinationDialog::Answer::remove, {});
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(f.studio.destinations().isEmpty());

    // The key shows nowhere on the page and reaches no log line.
    for (QLabel* label : page.findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QLatin1String("yt-secret")));
    for (const QString& l : Diagnostics::instance().lines().mid(logged)) EXPECT_FALSE(l.contains(QLatin1String("yt-secret")));
}

TEST(DestinationDialog, OpensOnYouTubeWithTheKeyMaskedAndTheChipsFillIn) {
    // A null destination means a new one: the dialog opens on the YouTube preset and has no delete
    // button. Given an existing destination, as at the end of this test, it has one.
    DestinationDialog dialog(nullptr);
    EXPECT_EQ(dialog.values().platform, QStringLiteral("youtube"));
    EXPECT_EQ(dialog.urlField()->text(), presetFor(QStringLiteral("youtube")).ingest);
    EXPECT_EQ(dialog.keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("destination-delete")), nullptr);
    // Choosing another chip replaces both the address and the name that came with the preset.
    dialog.findChild<QPushButton*>(QStringLiteral("destination-preset-twitch"))->click();
    EXPECT_EQ(dialog.values().name, QStringLiteral("Twitch"));
    EXPECT_EQ(dialog.urlField()->text(), presetFor(QStringLiteral("twitch")).ingest);
    dialog.findChild<QPushButton*>(QStringLiteral("destination-key-reveal"))->click();
    EXPECT_EQ(dialog.keyField()->echoMode(), QLineEdit::Normal);
    Destination existing;
    existing.name = QStringLiteral("Mine");
    DestinationDialog editing(&existing);
    EXPECT_NE(editing.findChild<QPushButton*>(QStringLiteral("destination-delete")), nullptr);
}

// ---- sign-in ----

TEST(LoginScreen, NothingIsSentForMissingFieldsOrAnUnencryptedPanel) {
    AccountFixture f;
    f.loadAll();
    // The server is here to show that nothing arrives: each submit below has to stop at the page's
    // own checks.
    FakePanelServer server;
    ASSERT_TRUE(server.listening());
    LoginScreen page(f.services);
    page.addressField()->setText(server.base());
    // A name made only of spaces counts as missing, just like the empty password further down.
    page.loginField()->setText(QStringLiteral("   "));
    page.passwordField()->setText(QStringLiteral("pw"));
    page.submit();
    EXPECT_EQ(page.error(), QStringLiteral("Enter your e-mail (or username) and password."));
    page.loginField()->setText(QStringLiteral("sam"));
    page.passwordField()->setText(QString());
    page.submit();
    EXPECT_EQ(page.error(), QStringLiteral("Enter your e-mail (or username) and password."));
    page.passwordField()->setText(QStringLiteral("pw"));
    page.addressField()->setText(QStringLiteral("http://panel.example.tv"));
    page.submit();
    EXPECT_EQ(page.error(), QStringLiteral("The panel address must start with https:// so that your sign-in stays private."));
    EXPECT_FALSE(page.busy());
    // A request sent by mistake would need a moment to arrive, so the event loop runs for a while
    // before the list is checked to be empty.
    pump(100);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(page.passwordField()->echoMode(), QLineEdit::Password);
}

TEST(LoginScreen, ASecondSubmitWhileBusyDoesNothing) {
    AccountFixture f;
    f.loadAll();
    FakePanelServer server;
    // The panel turns the sign-in down with a message of its own, and the page has to show exactly
    // that text.
    server.setHandler([](const FakeRequest&) { return FakeResponse::json(422, R"({"message":"Wrong password"})"); });
    LoginScreen page(f.services);
    page.addressField()->setText(server.base());
    page.loginField()->setText(QStringLiteral("sam"));
    page.passwordField()->setText(QStringLiteral("pw"));
    auto* submit = child<QPushButton>(&page, QStringLiteral("login-submit"));
    submit->click();
    // The page is busy as soon as the click returns, before any answer can be handled, so the
    // submit below surely falls into the busy time.
    EXPECT_TRUE(page.busy());
    EXPECT_FALSE(submit->isEnabled());
    // Called directly, because a disabled button would swallow a click. The page itself has to
    // turn the second submit away, and the server sees one request.
    page.submit();
    ASSERT_TRUE(pumpUntil([&] { return !page.busy(); }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(page.error(), QStringLiteral("Wrong password"));
    EXPECT_TRUE(submit->isEnabled());
    // A refused sign-in leaves the session without a token, and the button is enabled again for
    // another try.
    EXPECT_FALSE(f.session.token());
}

}  // namespace
