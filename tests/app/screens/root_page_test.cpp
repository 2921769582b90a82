/*
 * Checks which page the root shows as the session, the settings and the lock change, and what the
 * window around it does with dialogs, notices, the engine and monitors. A `Fixture` wires real
 * stores over an in-memory backend; its session and lock must both be loaded before the root
 * leaves the progress page. Loading, painting and window events run in real time through `pump`
 * and `pumpUntil`, while lock delays, notices and monitor polling follow a manual clock. The
 * backgrounded flag outlives a test, so tests that change it set it back at their end.
 */
#include "screens/root/root_page.h"
#include "screens/root/route_pages.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/stored_data_backup.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "support/recording_core.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/notice.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/shell/lifecycle_adapter.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the event loop for the full time, whatever happens. It suits checks that something does not
// happen, since the unwanted call gets its chance to arrive.
void pump(int ms = 50) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Returns as soon as `done` holds, without waiting if it already does.
template <typename Pred>
bool pumpUntil(Pred done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more rather than reporting the timeout, so a condition met in the last round still
    // counts.
    return done();
}

// Real stores around an in-memory secure store; the session and the lock start with `entries`.
struct Fixture {
    // The entries are placed in the backend before anything loads, as if an earlier run had stored
    // them. `services` keeps pointers to the members, so a fixture must outlive the pages and
    // windows built on it.
    explicit Fixture(QMap<QString, QString> entries = {}) {
        state->entries = entries;
        services.settings = &settings;
        services.session = &session;
        services.lock = &lock;
    }
    // Starts both loads and waits for them together. Call it before building a root that should
    // open directly on its real route.
    void loadAll() {
        auto lockLoading = lock.load();
        auto loading = session.load();
        pumpUntil([&] { return session.loaded() && lock.loaded(); });
    }
    // Sets a PIN and waits until it is stored (which also unlocks).
    bool setPin() {
        // A finished future alone is not enough: the PIN must also be there and the lock open, or
        // a later `lockNow` would prove nothing.
        auto setting = lock.setPin(QStringLiteral("4821"));
        return pumpUntil([&] { return setting.isFinished(); }) && lock.hasPin() && !lock.locked();
    }

    // The order of these members matters: the store takes the state, the session and the lock take
    // the store, and the lock also takes the clock. C++ builds them from top to bottom and
    // destroys them in reverse.
    std::shared_ptr<MemorySecureBackend::State> state = std::make_shared<MemorySecureBackend::State>();
    SecureStore store{std::make_unique<MemorySecureBackend>(state)};
    AppSettings settings;
    Session session{&store};
    ManualClock clock;
    AppLock lock{&store, &clock};
    AppServices services;
};

TEST(RootPage, ProgressUntilSessionAndLockHaveLoadedThenIntro) {
    Fixture f;
    RootPage root(f.services, defaultRoutePages());
    EXPECT_EQ(root.route(), RootRoute::progress);
    EXPECT_EQ(root.content()->objectName(), QStringLiteral("progressPage"));
    // The lock is loaded first and alone, to show that one of the two is not enough to leave the
    // progress page.
    auto lockLoading = f.lock.load();
    ASSERT_TRUE(pumpUntil([&] { return f.lock.loaded(); }));
    EXPECT_EQ(root.route(), RootRoute::progress);
    auto loading = f.session.load();
    ASSERT_TRUE(pumpUntil([&] { return f.session.loaded(); }));
    EXPECT_EQ(root.route(), RootRoute::intro);
    EXPECT_EQ(root.content()->objectName(), QStringLiteral("introScreen"));
    // Seeing the intro moves on in place: nothing is pushed.
    f.settings.update([](AppSettings& s) { s.introSeen = true; });
    EXPECT_EQ(root.route(), RootRoute::welcome);
}

TEST(RootPage, RoutesFollowTheStoredAccount) {
    // The settings are fresh in each case, so the intro has not been seen; the "onboarded" entry
    // alone leads past it to the welcome page. For the lock, a stored hash only has to exist, as
    // no PIN is entered here.
    const struct { const char* what; QMap<QString, QString> entries; RootRoute route; } cases[] = {
        {"onboarded mark only", {{"onboarded", "1"}}, RootRoute::welcome},
        {"signed in without channels", {{"token", "t0k3n"}}, RootRoute::channelPicker},
        // A stored PIN locks at every start.
        {"onboarded with a PIN", {{"onboarded", "1"}, {"lock_hash", "00"}}, RootRoute::lock},
    };
    for (const auto& c : cases) {
        Fixture f(c.entries);
        f.loadAll();
        RootPage root(f.services, defaultRoutePages());
        // Compares names instead of enum values so that a failure prints a readable route.
        EXPECT_EQ(routeName(root.route()), routeName(c.route)) << c.what;
    }
}

// A rebuild (a new theme has settled) makes the current route's page again and drops the old
// one; the route stays, nothing is announced, and before any route there is nothing to build.
TEST(RootPage, RebuildMakesTheSamePageAgain) {
    Fixture f({{"onboarded", "1"}});
    QList<RootRoute> built;
    // Records each route it is asked to build, so the size of `built` is the number of pages made.
    RoutePageFactory pages = [&built](RootRoute route, AppServices&) {
        built.append(route);
        return new QWidget;
    };
    // Loaded before the root exists; otherwise the progress page would be built first and the
    // count would not start at 1.
    f.loadAll();
    RootPage root(f.services, pages);
    ASSERT_EQ(routeName(root.route()), routeName(RootRoute::welcome));
    ASSERT_EQ(built.size(), 1);
    int announced = 0;
    QObject::connect(&root, &RootPage::routeChanged, [&](RootRoute) { ++announced; });
    QPointer<QWidget> before = root.content();
    root.rebuild();
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(routeName(built.last()), routeName(RootRoute::welcome));
    EXPECT_EQ(routeName(root.route()), routeName(RootRoute::welcome));
    EXPECT_NE(root.content(), before.data());
    EXPECT_EQ(root.content()->parentWidget(), &root);
    // The old page is removed by a deferred delete, which is delivered here explicitly. The
    // QPointer then turns null, proving the page was destroyed and not just taken out of view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(announced, 0);
}

// The lock covers everything: open dialogs close and pushed pages pop before the lock page shows.
TEST(RootPage, LockClosesDialogsAndPagesBeforeItShows) {
    Fixture f({{"onboarded", "1"}});
    f.loadAll();
    // The PIN is set while the app is in use, which leaves it unlocked: the window opens on the
    // welcome page and still has something to lock with.
    ASSERT_TRUE(f.setPin());
    MainWindow window(f.services, defaultRoutePages());
    window.show();
    ASSERT_EQ(window.root()->route(), RootRoute::welcome);
    auto* pushed = new QWidget;
    pushed->setObjectName(QStringLiteral("pushedPage"));
    window.navigator()->push(pushed);
    auto* sheet = new QWidget(&window);
    // The property marks a plain child widget as an overlay. It is neither a modal dialog nor a
    // pushed page, so the lock has to close it as a third kind.
    sheet->setProperty(kOverlayProperty, true);
    sheet->show();

    // What is still open at the moment the lock page takes the root's place.
    int depthWhenLockShows = -1;
    bool dialogWhenLockShows = true;
    bool sheetWhenLockShows = true;
    // The state is taken inside the signal because the final state looks the same whether things
    // closed before or after the lock page appeared.
    QObject::connect(window.root(), &RootPage::routeChanged, [&](RootRoute route) {
        if (route != RootRoute::lock) return;
        depthWhenLockShows = window.navigator()->depth();
        dialogWhenLockShows = QApplication::activeModalWidget() != nullptr;
        sheetWhenLockShows = sheet->isVisible();
    });
    // Locks once the dialog is open, however long it takes to come up.
    bool dialogWasOpen = false;
    // `ui::confirm` does not return until the dialog closes, so the lock has to come from a timer
    // that fires inside the dialog's own event loop.
    QTimer locker;
    locker.setInterval(10);
    QDeadlineTimer givingUp(10000);
    QObject::connect(&locker, &QTimer::timeout, [&] {
        dialogWasOpen = QApplication::activeModalWidget() != nullptr;
        // Keeps polling every 10 ms until a modal dialog is up. After 10 s it locks anyway, and
        // `dialogWasOpen` stays false and fails the test.
        if (!dialogWasOpen && !givingUp.hasExpired()) return;
        locker.stop();
        f.lock.lockNow();
    });
    locker.start();
    const bool answer = ui::confirm(&window, QStringLiteral("Delete"), QStringLiteral("Delete"));

    EXPECT_TRUE(dialogWasOpen);
    // A dialog closed by the lock counts as not confirmed, so the deletion it asked about does not
    // go ahead.
    EXPECT_FALSE(answer);
    // A depth of 1 is the root alone, so the pushed page had already gone.
    EXPECT_EQ(depthWhenLockShows, 1);
    EXPECT_FALSE(dialogWhenLockShows);
    EXPECT_FALSE(sheetWhenLockShows);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window.navigator()->depth(), 1);
    EXPECT_EQ(window.navigator()->currentWidget(), window.root());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(window.root()->route(), RootRoute::lock);
    EXPECT_EQ(window.root()->content()->objectName(), QStringLiteral("lockScreen"));
}

// Stands in for the engine: it counts the calls, and the test decides through `started` when
// starting is complete.
struct EngineProbe {
    int inits = 0;
    int onAirReads = 0;
    int logoCaches = 0;
    std::shared_ptr<QPromise<void>> started = std::make_shared<QPromise<void>>();

    // The callbacks keep a pointer to this probe, so it must outlive whatever uses the link. The
    // promise is started here and its future stays unfinished until the test calls `finish`. Call
    // this once per probe.
    EngineLink link() {
        started->start();
        return {[this] {
                    ++inits;
                    return started->future();
                },
                [this] {
                    ++onAirReads;
                    // Alternates true, false, true and so on with each read, so the answer never
                    // stays the same twice running.
                    return onAirReads % 2 == 1;
                },
                [this](const std::optional<Channel>&) { ++logoCaches; }};
    }
};

TEST(RootPage, EngineStartsOnceThenCachesTheLogo) {
    Fixture f;
    f.loadAll();
    EngineProbe engine;
    f.services.engineLink = engine.link();
    RootPage root(f.services, defaultRoutePages());
    // The second call comes while the first start is still pending, and a third follows below once
    // it has finished; none of the repeats may start the engine again.
    root.startEngine();
    root.startEngine();
    EXPECT_EQ(engine.inits, 1);
    pump();
    EXPECT_EQ(engine.logoCaches, 0);  // not before the engine has started
    engine.started->finish();
    ASSERT_TRUE(pumpUntil([&] { return engine.logoCaches == 1; }));
    root.startEngine();
    pump();
    EXPECT_EQ(engine.inits, 1);
}

TEST(RootPage, ARootRemovedBeforeTheEngineStartedSkipsTheRest) {
    Fixture f;
    f.loadAll();
    EngineProbe engine;
    f.services.engineLink = engine.link();
    // Made with `new` so that the test can delete it between the start and its completion. What
    // was to follow the start must then be dropped, as it would act on a root that no longer
    // exists.
    auto* root = new RootPage(f.services, defaultRoutePages());
    root->startEngine();
    delete root;
    engine.started->finish();
    pump(100);
    EXPECT_EQ(engine.inits, 1);
    EXPECT_EQ(engine.logoCaches, 0);
}

// The visible label of `window` showing exactly `text`, or none.
QLabel* shownLabel(QWidget& window, const QString& text) {
    // `isVisible` is true only if the parents are shown too, so a label inside a hidden notice
    // does not count.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text) return label;
    return nullptr;
}

// Stores that reset saved data they could not read are named above the first page shown, over
// none of its controls, until the operator dismisses the notice: no timer takes it away.
TEST(RootPage, ResetDataIsToldUntilDismissed) {
    // Empties the list of names, so that stores noted by earlier tests do not get into the
    // expected text.
    takeUnreadableStores();
    Fixture f;
    // Puts the notices on the manual clock; without it the 30 s below would not reach them.
    f.services.clock = &f.clock;
    f.loadAll();
    noteUnreadableStore(QStringLiteral("studio library"));
    noteUnreadableStore(QStringLiteral("channels"));
    const QString text =
        "Some saved data could not be read (studio library, channels) and was reset; the old data was kept aside.";
    {
        MainWindow window(f.services, defaultRoutePages());
        window.show();
        ASSERT_TRUE(pumpUntil([&] { return shownLabel(window, text) != nullptr; }));
        f.clock.advance(30'000);
        pump(50);
        QLabel* label = shownLabel(window, text);
        ASSERT_TRUE(label) << "gone after 30 s";
        // The notice and the first page's buttons do not overlap.
        QWidget* notice = label->parentWidget();
        // Both rectangles are mapped to window coordinates, as the notice and the buttons have
        // different parents and their own positions could not be compared.
        const QRect noticeRect(notice->mapTo(&window, QPoint(0, 0)), notice->size());
        int pageButtons = 0;
        for (QAbstractButton* button : window.root()->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            ++pageButtons;
            const QRect buttonRect(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_FALSE(noticeRect.intersects(buttonRect)) << button->objectName().toStdString();
        }
        // Without at least one visible button the overlap check above would pass without having
        // compared anything.
        EXPECT_GT(pageButtons, 0);
        auto* dismiss = window.findChild<QAbstractButton*>(QStringLiteral("notice-dismiss"));
        ASSERT_TRUE(dismiss);
        ASSERT_TRUE(dismiss->isVisible());
        dismiss->click();
        pump(20);
        EXPECT_FALSE(shownLabel(window, text));
    }
    // A second window on the same services: a reset that has been told and dismissed is not told
    // again.
    MainWindow again(f.services, defaultRoutePages());
    again.show();
    pump(100);
    EXPECT_FALSE(shownLabel(again, text));
}

// Building the window must not start the engine; showing it does. The resize and the forced
// repaint then bring further frames, which must not start it again.
TEST(RootPage, EngineStartsAfterTheFirstFrameOfTheWindow) {
    Fixture f;
    f.loadAll();
    EngineProbe engine;
    f.services.engineLink = engine.link();
    MainWindow window(f.services, defaultRoutePages());
    EXPECT_EQ(engine.inits, 0);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return engine.inits == 1; }));
    window.resize(900, 700);
    window.repaint();
    pump(100);
    EXPECT_EQ(engine.inits, 1);
}

TEST(RootPage, LifecycleReadsOnAirAfreshAndSetsBackgrounded) {
    Fixture f;
    EngineProbe engine;
    f.services.engineLink = engine.link();
    RootPage root(f.services, defaultRoutePages());
    // Inactive still counts as in front, while Hidden and Paused count as backgrounded. The steps
    // switch back and forth so that each one has to change the flag or clear it.
    const struct { AppLifecycleState state; bool backgrounded; } steps[] = {
        {AppLifecycleState::Inactive, false}, {AppLifecycleState::Hidden, true},
        {AppLifecycleState::Resumed, false},  {AppLifecycleState::Paused, true},
    };
    int reads = 0;
    for (const auto& s : steps) {
        root.onLifecycle(s.state);
        // One read per change, neither more nor fewer: a value remembered from an earlier step
        // would leave the count behind.
        EXPECT_EQ(engine.onAirReads, ++reads);
        EXPECT_EQ(backgrounded(), s.backgrounded) << int(s.state);
    }
    // The flag is not part of the fixture, so it is set back for the tests that follow.
    setBackgroundedFor(AppLifecycleState::Resumed);
}

// The window's lifecycle reaches the lock with the engine's on-air flag: hidden for 200 s, then
// shown again, locks unless the broadcast is on air.
TEST(RootPage, ReturningFromTheBackgroundLocksThroughTheWindow) {
    const struct { const char* what; bool onAir; RootRoute after; } cases[] = {
        {"off air", false, RootRoute::lock},
        {"on air", true, RootRoute::welcome},
    };
    for (const auto& c : cases) {
        Fixture f({{"onboarded", "1"}});
        f.loadAll();
        ASSERT_TRUE(f.setPin()) << c.what;
        // Only the on-air answer is replaced. It is read through a reference to the current case,
        // which lasts for the whole round of the loop.
        f.services.engineLink.isOnAir = [&c] { return c.onAir; };
        MainWindow window(f.services, defaultRoutePages());
        window.show();
        pump();
        ASSERT_EQ(window.root()->route(), RootRoute::welcome) << c.what;
        window.hide();
        // The clock may move only after the window has been noticed as hidden, so that all 200 s
        // count as time away.
        ASSERT_TRUE(pumpUntil([&] { return window.lifecycle()->state() == AppLifecycleState::Hidden; })) << c.what;
        f.clock.advance(200'000);
        window.show();
        ASSERT_TRUE(pumpUntil([&] { return window.lifecycle()->state() == AppLifecycleState::Resumed; })) << c.what;
        // Checked straight after Resumed with no further pumping, so the lock has to be decided as
        // part of the return and not some time later.
        EXPECT_EQ(routeName(window.root()->route()), routeName(c.after)) << c.what;
        EXPECT_EQ(f.lock.locked(), c.after == RootRoute::lock) << c.what;
    }
    setBackgroundedFor(AppLifecycleState::Resumed);
}

// A monitor on a page of the window polls the core while the window shows, and not while it is
// hidden (minimised or hidden by the window system).
TEST(RootPage, MonitorsDoNotGrabWhileTheWindowIsHidden) {
    Fixture f({{"onboarded", "1"}});
    f.loadAll();
    RecordingCore core;
    MainWindow window(f.services, defaultRoutePages());
    window.resize(1280, 800);
    window.show();
    pump();
    // The monitor gets the manual clock, so its polling happens only when the test advances the
    // time.
    auto* monitor = new MonitorView(core, MonitorParams{}, nullptr, &f.clock);
    monitor->setObjectName(QStringLiteral("programme-monitor"));
    window.navigator()->push(monitor);
    // Waits for the layout as well as for visibility, so that the monitor has a real width before
    // its grabs are counted.
    ASSERT_TRUE(pumpUntil([&] { return monitor->isVisible() && monitor->width() > 200; }));
    // Clears the record first, so each result covers just its own second. Shown, at least 5 grabs
    // are expected, a lower bound that does not tie the test to the exact rate; hidden, exactly 0.
    const auto grabsOverASecond = [&] {
        core.clearCalls();
        f.clock.advance(1000);
        return core.countOf(QStringLiteral("monitorGrab"));
    };
    EXPECT_GE(grabsOverASecond(), 5) << "shown: it polls at its rate";

    window.hide();
    ASSERT_TRUE(pumpUntil([&] { return window.lifecycle()->state() == AppLifecycleState::Hidden; }));
    EXPECT_EQ(grabsOverASecond(), 0) << "hidden: nothing is grabbed";

    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.lifecycle()->state() == AppLifecycleState::Resumed; }));
    EXPECT_GE(grabsOverASecond(), 5) << "shown again: it polls again";
    setBackgroundedFor(AppLifecycleState::Resumed);
}

}  // namespace
