// The studio screen driven offscreen with a real engine over the real media core (PulseAudio's
// null sink and sine source, an X server for the capture side). The core is one per process:
// the tests share one engine, and each sets up the channel and scenes it uses, so that they run
// in any order and alone.
#include "app/services/engine/engine_fixture.h"
#include "hollin_bindings/hollin_library.h"
#include "screens/studio/audio_card.h"
#include "services/account/updater.h"
#include "screens/studio/fader.h"
#include "screens/studio/on_air_card.h"
#include "screens/studio/preflight_dialog.h"
#include "screens/studio/recording_stop_watch.h"
#include "screens/studio/studio_app_bar.h"
#include "screens/studio/studio_controls.h"
#include "screens/studio/studio_monitors.h"
#include "screens/studio/studio_screen.h"
#include "services/store/save_failures.h"
#include "services/streaming/broadcast_event.h"
#include "support/unwritable_folder.h"
#include "ui/kit/notice.h"
#include "ui/kit/standing_notice.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/kit/pill.h"
#include "ui/tour/tour.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <vector>

using namespace studio;

namespace {

// One pixel, each channel from 0 to 255, kept as ints so that waitForProgramme can subtract two of
// them and take the absolute difference.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// One engine fixture serves the whole suite, so scenes, settings and the mute state carry over
// from test to test. A test must set up what it relies on and put back what would disturb the
// others.
class StudioScreenTest : public ::testing::Test {
protected:
    // The library path is given before NativeCore::hollin() is used here. The settings keep the
    // tour from covering the studio and going live from asking for confirmation.
    static void SetUpTestSuite() {
        const QString library = QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY"));
        ASSERT_FALSE(library.isEmpty()) << "HOLLIN_LIBRARY is not set";
        HollinLibrary::usePath(library);
        // Never deleted here: it lives until the process ends, like the core it runs on.
        fixture_ = new EngineFixture(&NativeCore::hollin());
        ASSERT_TRUE(fixture_->start());
        fixture_->settle();
        fixture_->settings.update([](AppSettings& s) {
            s.tourSeen = true;
            s.confirmLive = false;
        });
    }

    // Every test but the picker's starts with a channel selected: the studio shows its cards.
    void SetUp() override { ASSERT_TRUE(waitFor(f.session->saveManual(testServer()))); }

    // A loopback address, so no test can reach a server outside this machine.
    static Channel testServer() {
        return Channel::makeManual(QStringLiteral("Test server"),
                                   {QStringLiteral("rtmp://127.0.0.1:1/live"), QStringLiteral("key")});
    }

    // The services are pointers into the shared fixture and own nothing. The updater is not set
    // here; the update test puts its own into a copy.
    AppServices services() {
        AppServices s;
        s.settings = &f.settings;
        s.studio = f.studio.get();
        s.playlists = &f.playlists;
        s.history = &f.history;
        s.session = f.session.get();
        s.engine = f.engine.get();
        s.bumpers = &f.bumpers;
        s.media = &f.media;
        s.diagnostics = &f.diagnostics;
        return s;
    }

    // A window with a notice host around the widget, as the main window has.
    QWidget* window(QWidget* content, QSize size) {
        // The layout makes the content a child of this window, so deleting the window deletes the
        // content too. That is why callers create the screen or card with new and keep only the
        // window in a unique_ptr.
        auto* w = new QWidget;
        auto* column = new QVBoxLayout(w);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(content);
        // Each call replaces host_, so it refers to the latest window's notices and may be used
        // only while that window exists.
        host_ = new NoticeHost(f.clock, w);
        w->resize(size);
        w->show();
        // Lets the show and layout events through, so that the caller sees a widget that has
        // really appeared.
        drainEvents();
        return w;
    }

    // The scene has the colour source as its only layer, so one pixel tells which scene is on air.
    // The colour carries alpha in its top byte: 0xFFFF0000 is opaque red.
    ScenePtr cardScene(const QString& name, qint64 argb) {
        const SourcePtr card = f.studio->addSource(SourceType::color, {{"argb", argb}}, name);
        const ScenePtr scene = f.studio->addScene(name, {LayerDef{card->id}});
        f.settle();
        return scene;
    }

    // Grabs the programme at 64 by 36 and reads its centre: row 18, column 32, which is index 18 *
    // 64 + 32 = 1184. A negative result from the core means no picture, told as no value.
    std::optional<Rgb> programmePixel() {
        std::vector<uint32_t> pixels(64 * 36);
        if (NativeCore::hollin().monitorGrab(0, pixels, 64, 36, 0) < 0) return std::nullopt;
        // Read byte by byte in memory order, red first, so the result does not depend on how the
        // machine orders the bytes of an integer.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&pixels[18 * 64 + 32]);
        return Rgb{bytes[0], bytes[1], bytes[2]};
    }

    // Polls for up to 4 seconds, because a change of scene reaches the picture some time after the
    // call. Each channel may be off by 4: for a wanted 255, 251 passes and 250 does not.
    bool waitForProgramme(Rgb want) {
        QDeadlineTimer deadline(4000);
        while (!deadline.hasExpired()) {
            const auto got = programmePixel();
            if (got && std::abs(got->r - want.r) <= 4 && std::abs(got->g - want.g) <= 4 && std::abs(got->b - want.b) <= 4)
                return true;
            // Events are handled while waiting, as a plain sleep would hold up work queued on this
            // thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return false;
    }

    static EngineFixture* fixture_;
    // Bound when each test object is made, which GoogleTest does after SetUpTestSuite, so the
    // pointer is set by then.
    EngineFixture& f = *fixture_;
    // Initialised through f, so it must stay declared after it.
    AppServices services_ = services();
    NoticeHost* host_ = nullptr;
};

EngineFixture* StudioScreenTest::fixture_ = nullptr;

}  // namespace

TEST_F(StudioScreenTest, WithoutAChannelThePickerStandsInItsPlaceUntilOneIsSelected) {
    // Undoes what SetUp did, so the screen is built with no channel selected.
    ASSERT_TRUE(waitFor(f.session->removeManual()));
    ASSERT_FALSE(f.session->selected());
    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
    EXPECT_TRUE(screen->showsPicker());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("take")));

    // Saving a channel while the screen is open must swap the picker for the cards in the same
    // screen object.
    ASSERT_TRUE(waitFor(f.session->saveManual(testServer())));
    drainEvents();
    EXPECT_FALSE(screen->showsPicker());
    ASSERT_NE(screen->appBar(), nullptr);
    EXPECT_EQ(screen->appBar()->titleButton()->nameText(), QStringLiteral("Test server"));
    EXPECT_EQ(screen->appBar()->titleButton()->subtitleText(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(screen->firstAppearanceDone());
}

// Builds the window by hand because the window() helper shows it at once, and this test needs the
// time before it is shown. The check must not run merely because the screen exists.
TEST_F(StudioScreenTest, TheUpdateCheckWaitsUntilTheStudioIsShownThenRunsOnce) {
    UpdaterSettings settings;
    settings.panelAddress = QStringLiteral("http://127.0.0.1:9");
    settings.installedVersion = QStringLiteral("1.0");
    settings.installedBuild = 1;
    UpdaterHooks hooks;
    // The hooks stand in for everything the updater could do outside the test: nothing is launched
    // or opened, and exit does not end the test program.
    hooks.engineBusy = [] { return false; };
    hooks.launch = [](const QString&, QString*) { return false; };
    hooks.exit = [](int) {};
    hooks.openUrl = [](const QUrl&) {};
    Updater updater(settings, hooks);
    AppServices s = services_;
    s.updater = &updater;

    auto* screen = new StudioScreen(s);
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->addWidget(screen);
    w->resize(1280, 800);
    drainEvents();
    EXPECT_FALSE(screen->firstAppearanceDone()) << "a studio not on screen waits";
    EXPECT_FALSE(updater.checkDone());
    w->show();
    drainEvents();
    EXPECT_TRUE(screen->firstAppearanceDone());
    EXPECT_TRUE(updater.checkDone()) << "the tour was seen: the silent update check runs";
    // Deleted by hand here, while the updater the screen was given still exists.
    delete w;
}

// The same screen is resized by one pixel across the limit, so this also checks that the layout is
// rebuilt in a live window.
TEST_F(StudioScreenTest, TheLayoutTurnsWideAt1100Pixels) {
    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1099, 800}));
    EXPECT_FALSE(screen->wide());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("studio-narrow")));
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("studio-right-scroll")));
    w->resize(1100, 800);
    drainEvents();
    EXPECT_TRUE(screen->wide());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("studio-right-scroll")));
    EXPECT_FALSE(screen->appBar()->onAirPill()->isVisible()) << "ON AIR shows only while live";
    QStringList entries;
    // Every action is listed, so a separator or a new entry changes the list and fails the
    // comparison.
    for (QAction* action : screen->appBar()->moreMenu()->actions()) entries << action->objectName();
    EXPECT_EQ(entries, QStringList({"more-recordings", "more-history", "more-destinations", "more-bumpers",
                                    "more-settings", "more-phone-sender"}));
}

// Follows a take from the button to the picture: first the library's scene ids, then the core's
// own programme, then the monitor widget on screen.
TEST_F(StudioScreenTest, TakeMovesTheProgrammeToThePreviewedScene) {
    const ScenePtr red = cardScene(QStringLiteral("Red"), 0xFFFF0000);
    const ScenePtr blue = cardScene(QStringLiteral("Blue"), 0xFF0000FF);
    // Transition 0 has no effect in between, so the picture goes straight from one colour to the
    // other.
    f.settings.update([](AppSettings& s) { s.transition = 0; });
    f.engine->take(red);
    f.engine->preview(blue);
    f.settle();
    // Red must be seen on air first; otherwise blue after the click would not prove that the click
    // put it there.
    ASSERT_TRUE(waitForProgramme({255, 0, 0}));

    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
    FilledButton* take = screen->monitors()->takeButton();
    ASSERT_NE(take, nullptr);
    EXPECT_TRUE(take->isEnabled());
    EXPECT_EQ(take->text(), QStringLiteral("Take"));
    EXPECT_EQ(screen->monitors()->previewLabel(), QStringLiteral("PREVIEW \u00b7 Blue"));

    QTest::mouseClick(take, Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.studio->program(), blue->id);
    // A take swaps the two: the scene that was on air goes to preview.
    EXPECT_EQ(f.studio->preview(), red->id);
    EXPECT_TRUE(waitForProgramme({0, 0, 255}));
    EXPECT_EQ(screen->monitors()->programmeLabel(), QStringLiteral("LIVE \u00b7 Blue"));

    // The programme monitor on screen shows the scene that was on preview.
    MonitorView* programme = screen->monitors()->programmeMonitor();
    ASSERT_NE(programme, nullptr);
    EXPECT_EQ(programme->params().label, QStringLiteral("LIVE \u00b7 Blue"));
    EXPECT_EQ(programme->params().maxWidth, 800);
    QColor centre;
    QDeadlineTimer deadline(4000);
    while (!deadline.hasExpired()) {
        // Asks the widget for a picture directly instead of waiting for its own refresh. The image
        // may still be null at first, so the loop goes on until a blue one has come or 4 seconds
        // are over.
        programme->grabOnce();
        const QImage& image = programme->image();
        if (!image.isNull()) {
            centre = image.pixelColor(image.width() / 2, image.height() / 2);
            if (centre.blue() > 240 && centre.red() < 15) break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Checked again after the loop, so that running out of time fails with the last colour seen.
    // If no image came, blue is 0 and the first check fails.
    EXPECT_GT(centre.blue(), 240);
    EXPECT_LT(centre.red(), 15);

    // The button that already exists must follow the setting. The value stays in the shared
    // settings, so a test that depends on the transition sets its own.
    f.settings.update([](AppSettings& s) { s.transition = 2; });
    EXPECT_EQ(take->text(), QStringLiteral("Take (Through black)"));
}

TEST_F(StudioScreenTest, ControlDigitTakesTheSceneAtThatPosition) {
    // Adds only as many scenes as are missing for three, since earlier tests may have left some.
    for (qsizetype i = f.studio->scenes().size(); i < 3; ++i) cardScene(QStringLiteral("Card %1").arg(i + 1), 0xFF303030);
    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
    const QList<ScenePtr> scenes = f.studio->scenes();
    ASSERT_GE(scenes.size(), 3);
    // Puts the last scene on air, so that Ctrl+1 has to change the programme for the check to
    // pass.
    f.engine->take(scenes.last());
    f.settle();

    QTest::keyClick(screen, Qt::Key_1, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.studio->program(), scenes.first()->id);

    // The physical key under Shift: X key code 11 is the 2 key whatever the layout prints on it.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, 11, 0, 0, QStringLiteral("@"));
    QApplication::sendEvent(screen, &shifted);
    f.settle();
    // With Shift the digit chooses the preview and leaves the programme alone.
    EXPECT_EQ(f.studio->preview(), scenes.at(1)->id);
    EXPECT_EQ(f.studio->program(), scenes.first()->id);
}

TEST_F(StudioScreenTest, HoldingControlMDoesNotFlipTheMicrophoneBack) {
    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
    const bool before = f.engine->micMuted();
    // The last argument marks a key repeat: false is the real press, and true below is what a held
    // key sends.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, 58, 0, 0, QStringLiteral("m"), false);
    QApplication::sendEvent(screen, &first);
    EXPECT_EQ(f.engine->micMuted(), !before);
    // An odd number of repeats is needed: if each one flipped the microphone, three would end in
    // the wrong state, while two would cancel out and hide it.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, 58, 0, 0, QStringLiteral("m"), true);
        QApplication::sendEvent(screen, &repeat);
    }
    EXPECT_EQ(f.engine->micMuted(), !before);
    // The engine is shared, so the microphone goes back to how it was.
    f.engine->setMicMuted(before);
}

// While the guided tour shows, the studio under it takes no key: Ctrl+M reaches neither the
// studio's shortcuts nor any control, whether it comes to the tour's card or to the page; once
// Escape has ended the tour, the same key works again.
TEST_F(StudioScreenTest, UnderTheTourTheStudioTakesNoKey) {
    // The key is sent along two paths: through the widget with the focus, as real typing goes, and
    // straight to the page, which passes by the focus.
    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
    showEncoderTour(screen);
    drainEvents();
    ASSERT_TRUE(tourHoldsKeys(w.get()));
    const bool before = f.engine->micMuted();
    const auto controlM = [](QWidget* to) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, 58, 0, 0, QStringLiteral("m"), false);
        QApplication::sendEvent(to, &press);
    };
    // The tour must have taken the focus; keyClick needs a widget to send to.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(f.engine->micMuted(), before) << "Ctrl+M on the tour's card";
    controlM(screen);
    EXPECT_EQ(f.engine->micMuted(), before) << "Ctrl+M on the page under the tour";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents();
    ASSERT_FALSE(tourHoldsKeys(w.get()));
    controlM(screen);
    // The same event that did nothing before now flips the microphone, which shows that the tour
    // was what held it back.
    EXPECT_EQ(f.engine->micMuted(), !before);
    f.engine->setMicMuted(before);
}

TEST_F(StudioScreenTest, TurnMicOnAndGoLeavesTheMicrophoneOffWhenGoingLiveIsRefused) {
    // Off at the start, so that off at the end means the answer "turn the microphone on" did not
    // outlast the refusal.
    f.engine->setMicMode(MicMode::off);
    // An empty stream key is what makes going live fail; the preflight reports it with the code
    // "key".
    Channel noKey = Channel::makeManual(QStringLiteral("No key"), {QStringLiteral("rtmp://127.0.0.1:1/live"), QString()});
    QList<PreflightIssue> asked;
    // Replaces the dialog: it notes the issues it was asked about and answers at once. It holds a
    // reference to a local list, so it has to be taken out again before the test ends.
    preflightAsker() = [&asked](QWidget*, const QList<PreflightIssue>& issues) {
        asked = issues;
        return std::optional<PreflightAnswer>(PreflightAnswer::micOn);
    };
    auto* card = new OnAirCard(services_, noKey, nullptr);
    std::unique_ptr<QWidget> w(window(card, {600, 400}));
    card->pressMain();
    // The refusal does not come back from pressMain itself, so events are handled until the notice
    // shows or 5 seconds have passed.
    QDeadlineTimer deadline(5000);
    while (!host_->showing() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    QStringList codes;
    for (const PreflightIssue& issue : asked) codes << issue.code;
    EXPECT_TRUE(codes.contains(QStringLiteral("key"))) << codes.join(',').toStdString();
    EXPECT_TRUE(host_->showing()) << "the engine's refusal is shown";
    EXPECT_TRUE(host_->isError());
    EXPECT_EQ(f.engine->micMode(), MicMode::off);
    EXPECT_EQ(f.engine->state(), BroadcastState::idle);
    // Takes out the function that refers to this test's locals.
    preflightAsker() = nullptr;
}

// Feeds the broadcast the events a recorder would send, so no encoder runs and the paths need not
// exist. The finished signal carries the text first and then whether it is an error.
TEST_F(StudioScreenTest, RecordingSavedIsAnnouncedOnlyWhenThatFileIsWritten) {
    RecordingStopWatch watch(f.engine->broadcast());
    QSignalSpy finished(&watch, &RecordingStopWatch::finished);
    watch.expect(QStringLiteral("/rec/a.mp4"));
    f.engine->broadcast().onWorkerEvent({{"ev", "recordDone"}, {"path", "/rec/other.mp4"}, {"bytes", 10}});
    EXPECT_EQ(finished.count(), 0) << "another recording is not the one stopped";
    f.engine->broadcast().onWorkerEvent({{"ev", "recordDone"}, {"path", "/rec/a.mp4"}, {"bytes", 10}});
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("Recording saved to /rec/a.mp4"));
    EXPECT_FALSE(finished.at(0).at(1).toBool());

    // The watch can be used again once it has finished. The error below names no path and still
    // ends the wait.
    watch.expect(QStringLiteral("/rec/b.mp4"));
    f.engine->broadcast().onWorkerEvent({{"ev", "recordError"}, {"message", "Disk full"}});
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toString(), QStringLiteral("Disk full"));
    EXPECT_TRUE(finished.at(1).at(1).toBool());
}

// A recording the operator stops that saved nothing (stopped before its first picture) is told in
// the recorder's plain words with the folder, never the file that was removed.
TEST_F(StudioScreenTest, AStoppedRecordingThatSavedNothingNamesItsFolderNotTheRemovedFile) {
    // The event's message names the file, but the text shown is put together from its reason and
    // its folder.
    RecordingStopWatch watch(f.engine->broadcast());
    QSignalSpy finished(&watch, &RecordingStopWatch::finished);
    watch.expect(QStringLiteral("/rec/programme.mp4"));
    f.engine->broadcast().onWorkerEvent(BroadcastEvent::recordError(
        RecordFailure{QStringLiteral("Nothing was recorded in /rec/programme.mp4: no picture had reached it yet"),
                      QStringLiteral("/rec"), QStringLiteral("no picture had reached it yet"), 0.0, false}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(),
              QStringLiteral("The recording could not start: no picture had reached it yet (/rec)."));
    EXPECT_TRUE(finished.at(0).at(1).toBool());
}

// Takes the standing notice through its life: shown by a failure, kept over time, dismissed, shown
// again, and cleared by a new recording.
TEST_F(StudioScreenTest, ARecordingThatStopsByItselfIsToldUntilDismissedOrANewOneStarts) {
    auto* screen = new StudioScreen(services_);
    std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
    ASSERT_FALSE(screen->showsPicker());
    auto* notice = screen->findChild<StandingNotice*>(QStringLiteral("recording-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());

    // The disk filled 39 s in; nobody pressed stop.
    const QString path = f.dir.filePath(QStringLiteral("documents/Quillon/Recordings/programme-full.mp4"));
    // The text is made from the reason, the path and the seconds kept, not from the message: 39.4
    // seconds reads as 0:39. Because the recording had started, it says "stopped" and not "could
    // not start".
    const QVariantMap diskFull{{"ev", "recordError"},
                               {"message", "Cannot write to " + path + " (No space left on device)"},
                               {"path", path},
                               {"reason", "no space left on the disk"},
                               {"keptSeconds", 39.4},
                               {"started", true}};
    f.engine->broadcast().onWorkerEvent(diskFull);
    drainEvents();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(),
              "The recording stopped: no space left on the disk. It was saved up to 0:39 in " + path + ".");
    EXPECT_FALSE(host_->showing()) << "not a passing notice";

    // It stands: later statistics and time do not take it away.
    f.engine->broadcast().onWorkerEvent({{"ev", "stats"}, {"running", false}, {"targets", QVariantList()},
                                         {"bitrate", 0}, {"queued", 0}, {"record", QVariant::fromValue(nullptr)}});
    // Two minutes on the test clock, which the notice host also runs on.
    f.clock.advance(120000);
    drainEvents();
    EXPECT_TRUE(notice->isVisible());

    QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("notice-dismiss")), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    // The very same event again: dismissing a notice must not silence the next one with equal
    // text.
    f.engine->broadcast().onWorkerEvent(diskFull);
    drainEvents();
    EXPECT_TRUE(notice->isVisible()) << "a new failure shows again";

    // A new recording takes it away.
    QFuture<std::optional<QString>> started = f.engine->startRecording();
    ASSERT_TRUE(waitFor(started));
    // The result is an error text, so no value means that the recording started.
    ASSERT_EQ(started.result(), std::nullopt);
    EXPECT_FALSE(notice->isVisible());
    const QString recorded = f.engine->recordingPath().value_or(QString());
    // Stopped once it holds a picture: one stopped before would save nothing, which is told.
    ASSERT_TRUE(sleepUntil([&] { return QFileInfo(recorded).size() > 0; })) << recorded.toStdString();
    QFuture<void> stopped = f.engine->stopRecording();
    // The stop waits for a delay on the test clock, which moves only when told to. Without this
    // step the future would not finish. The stop is asked for first, so that its wait has begun.
    f.clock.advance(BroadcastControl::kEncoderStopDelayMs);
    EXPECT_TRUE(waitFor(stopped));
    // Waits until the broadcast names the file as its last recording, so that the shared engine is
    // done with it before the next test.
    EXPECT_TRUE(sleepUntil([&] { return f.engine->broadcast().status().lastRecordingPath == recorded; }));
    EXPECT_FALSE(notice->isVisible()) << "a stop the operator asked for is not this notice";
}

// A recordings folder that takes no file: the record button and its shortcut both show the
// refusal at once, and the standing notice tells it with the folder.
TEST_F(StudioScreenTest, ARecordingsFolderThatCannotBeWrittenAnswersTheRecordButtonAndItsShortcutAtOnce) {
    const QString folder = f.dir.filePath(QStringLiteral("documents/Quillon/Recordings"));
    // Stays in scope over both cases, so the folder takes no file during either press.
    UnwritableFolder unwritable(folder);
    // Skipped where a folder cannot be made unwritable; there the recording would start and the
    // test would prove nothing.
    if (unwritable.unavailable()) GTEST_SKIP() << unwritable.why().toStdString();
    ASSERT_TRUE(unwritable.holds()) << unwritable.why().toStdString();
    // Taken from the refusal this system really gave, so the expected text is not tied to one kind
    // of failure.
    const QString reason = saveFailureReason(unwritable.refusal());
    const struct {
        const char* name;
        std::function<void(StudioScreen*)> press;
    } cases[] = {
        {"record button", [](StudioScreen* screen) { screen->findChild<OnAirCard*>()->pressRecord(); }},
        {"Ctrl+R", [](StudioScreen* screen) { QTest::keyClick(screen, Qt::Key_R, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, so a notice left by the button cannot make the shortcut
        // pass.
        auto* screen = new StudioScreen(services_);
        std::unique_ptr<QWidget> w(window(screen, {1280, 800}));
        auto* card = screen->findChild<OnAirCard*>();
        ASSERT_NE(card, nullptr);
        auto* notice = screen->findChild<StandingNotice*>(QStringLiteral("recording-notice"));
        ASSERT_NE(notice, nullptr);

        c.press(screen);
        drainEvents();
        EXPECT_TRUE(host_->showing());
        EXPECT_TRUE(host_->isError());
        // The passing notice gives the reason alone; the standing one below adds the folder.
        EXPECT_EQ(host_->text(), QStringLiteral("The recording could not start: ") + reason);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), "The recording could not start: " + reason + " (" + folder + ").");
        EXPECT_FALSE(f.engine->recording());
        EXPECT_FALSE(card->recordButton()->recording());
        EXPECT_FALSE(f.engine->broadcast().status().encoderRunning) << "nothing was started for it";
    }
}

// Covers the card's folded state, a music file that cannot be loaded, and the microphone fader
// following the engine.
TEST_F(StudioScreenTest, AudioCardExpandsAndARefusedMusicFileIsShownAsAnError) {
    auto* card = new AudioCard(services_);
    std::unique_ptr<QWidget> w(window(card, {420, 700}));
    auto* media = card->findChild<Fader*>(QStringLiteral("fader-media"));
    ASSERT_NE(media, nullptr);
    EXPECT_FALSE(media->isVisible());
    card->setExpanded(true);
    EXPECT_TRUE(media->isVisible());
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("music-play"))->isEnabled()) << "no music bed loaded";

    const QString bogus = f.dir.filePath(QStringLiteral("not-music.mp3"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();
    // Replaces the file dialog. The path is captured by value because the picker is held outside
    // this test.
    musicFilePicker() = [bogus](QWidget*) { return std::optional<QString>(bogus); };
    card->chooseMusic();
    EXPECT_TRUE(host_->showing());
    EXPECT_TRUE(host_->isError());
    // Leaves a picker that chooses nothing, as if cancelled, so that no real dialog can open
    // later.
    musicFilePicker() = [](QWidget*) { return std::optional<QString>(); };

    // The first card was expanded above, so this shows that the folded state belongs to each card
    // and is not remembered. From here host_ is the second window's.
    auto* again = new AudioCard(services_);
    std::unique_ptr<QWidget> w2(window(again, {420, 700}));
    EXPECT_FALSE(again->expanded()) << "a new card starts collapsed";

    // The mute is set on the engine, not on the card: the existing card must pick it up, offer
    // "Unmute" and keep its pill hidden.
    f.engine->setMicMuted(true);
    drainEvents();
    auto* mic = card->micFader();
    EXPECT_EQ(mic->muteButton()->toolTip(), QStringLiteral("Unmute"));
    EXPECT_FALSE(card->micPill()->isVisible());
    // Unmuted again for the tests that share this engine.
    f.engine->setMicMuted(false);
}
