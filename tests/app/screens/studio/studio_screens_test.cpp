// The cards, the settings page and the diagnostics page on a running engine (the recording
// stand-in of the core), offscreen.
#include "screens/studio/bumpers_card.h"
#include "screens/studio/diagnostics_screen.h"
#include "screens/studio/media_deck_card.h"
#include "screens/studio/on_air_card.h"
#include "screens/studio/recording_stop_watch.h"
#include "screens/studio/scene_strip.h"
#include "screens/studio/scene_tile.h"
#include "screens/studio/settings_rows.h"
#include "screens/studio/settings_screen.h"
#include "services/account/app_lock.h"
#include "services/account/login_autostart.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "support/memory_secure_backend.h"
#include "support/non_utf8_program.h"
#include "support/dialog_answer.h"
#include "tests/app/services/engine/engine_fixture.h"
#include "ui/kit/notice.h"
#include "ui/kit/switch.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fixture that points the raw pointers in `services` at the objects of one EngineFixture, so a
// screen built from `services` acts on the same settings, studio and engine that the test then
// checks. It leaves `services.secrets` alone; the test that needs a secret store sets it before it
// builds its page.
class ScreensTest : public ::testing::Test {
protected:
    // The map seeds the secure store before the engine fixture is built. That is how a derived
    // fixture starts with a stored token, without any sign-in step.
    explicit ScreensTest(const QMap<QString, QString>& secure = {}) : f(nullptr, secure) {
        services.settings = &f.settings;
        services.studio = f.studio.get();
        services.playlists = &f.playlists;
        services.history = &f.history;
        services.session = f.session.get();
        services.engine = f.engine.get();
        services.bumpers = &f.bumpers;
        services.media = &f.media;
        services.diagnostics = &f.diagnostics;
        services.clock = &f.clock;
        services.lock = &lock;
    }

    // Writes the state straight into the engine's context, so no broadcast or recording is really
    // started. Without the notify() a page that is already open would not learn of the change.
    void setState(BroadcastState state, bool recording) {
        f.engine->context().broadcast.state = state;
        f.engine->context().broadcast.recording = recording;
        f.engine->notify();
    }

    // A missing widget is recorded as a failure with its name, and null is returned. ASSERT_TRUE
    // cannot be used here because it returns from a void function, so a test that wants to stop at
    // this point asserts on the result itself.
    template <typename T>
    T* find(QWidget* root, const char* name) {
        T* w = root->findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(w) << name;
        return w;
    }

    // Declared before `services`, which holds addresses into it. Members are destroyed in reverse
    // order, so the pointers go before the objects they point to.
    EngineFixture f;
    // Has neither a secure store nor a clock, which is enough for screens that only need a lock to
    // exist. The byte source returns the same filler each time, so nothing here varies between
    // runs.
    AppLock lock{nullptr, nullptr, [](int n) { return QByteArray(n, 'x'); }};
    AppServices services;
};

// Starts with a token in the secure store, which is what makes the settings page offer an enabled
// sign-out row.
class SignedInScreensTest : public ScreensTest {
protected:
    SignedInScreensTest() : ScreensTest({{QStringLiteral("token"), QStringLiteral("tok-123456")}}) {}
};

}  // namespace

TEST_F(ScreensTest, SceneStripShowsATilePerSceneAndPreparesOnATap) {
    studio::SceneStrip strip(services);
    const QList<ScenePtr> scenes = f.studio->scenes();
    // The test goes on to use scenes[1], so it stops here if the studio starts with fewer than two
    // scenes.
    ASSERT_GE(scenes.size(), 2);
    for (int i = 0; i < scenes.size(); ++i)
        EXPECT_TRUE(strip.findChild<studio::SceneTile*>(QStringLiteral("scene-%1").arg(i))) << i;
    EXPECT_EQ(tourTarget(&strip, TourKey::scenes), nullptr);  // not shown yet
    strip.show();
    EXPECT_EQ(tourTarget(strip.window(), TourKey::sources), strip.sourcesButton());

    auto* second = strip.findChild<studio::SceneTile*>(QStringLiteral("scene-1"));
    // Emits the signal directly rather than clicking, so the test does not have to sit out the
    // double-click interval that a real single tap waits for.
    emit second->tapped();
    EXPECT_EQ(f.studio->preview(), scenes[1]->id);
}

// A tapped tile that the strip showed only in part is scrolled fully into view, also after the
// strip has rebuilt its tiles for the new preview.
TEST_F(ScreensTest, ATappedTileCutOffAtTheEdgeIsScrolledFullyIntoView) {
    while (f.studio->scenes().size() < 6) f.studio->addScene(QStringLiteral("Scene %1").arg(f.studio->scenes().size()));
    studio::SceneStrip strip(services);
    // Room for two tiles and a bit, with at least six scenes: the strip has to scroll. The
    // assertion on the bar's maximum below makes sure of it, since without a scroll range the test
    // would prove nothing.
    strip.resize(studio::SceneTile::kWidth * 2 + 60, 400);
    strip.show();
    QCoreApplication::processEvents();
    auto* scroll = strip.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The order goes left and then right again, so scrolling is tried in both directions.
    // QScrollBar clamps values outside its range, so a position computed below zero simply means
    // the far left.
    for (int index : {2, 0, 4}) {
        auto* tile = strip.findChild<studio::SceneTile*>(QStringLiteral("scene-%1").arg(index));
        ASSERT_NE(tile, nullptr);
        // Cut off at the right edge: only its first 30 px show.
        bar->setValue(tile->x() + 30 - scroll->viewport()->width());
        emit tile->tapped();
        // The rebuild, the layout and the scrolling may each wait for a turn of the event loop, so
        // several rounds run before anything is measured.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        studio::SceneTile* shown = nullptr;
        // Old and new tiles share the same object name, and a replaced tile can still be a child
        // of the strip for a while. Only the one that is not hidden counts.
        for (auto* t : strip.findChildren<studio::SceneTile*>(QStringLiteral("scene-%1").arg(index)))
            if (!t->isHidden()) shown = t;
        ASSERT_NE(shown, nullptr);
        // The tile's rectangle in viewport coordinates. If the viewport's own rectangle contains
        // it, no edge of the tile is cut off.
        const QRect inView(shown->mapTo(scroll->viewport(), QPoint(0, 0)), shown->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << index << ": " << inView.x() << ".." << inView.right();
        EXPECT_EQ(f.studio->preview(), f.studio->scenes()[index]->id);
    }
}

// A tile tapped with the mouse or the keyboard holds the focus. When the strip rebuilds its tiles for
// the new preview, the focus goes to the same scene's new tile: nothing scrolls, neither the strip
// nor the page around it, to chase the focus passing on to the next control.
TEST_F(ScreensTest, TheFocusStaysOnTheTappedSceneAndNothingScrollsWhenTheTilesAreRebuilt) {
    while (f.studio->scenes().size() < 6) f.studio->addScene(QStringLiteral("Scene %1").arg(f.studio->scenes().size()));
    // Starts with scene 4 in preview, so that the first tap, on scene 0, changes the preview and
    // makes the strip rebuild.
    f.engine->preview(f.studio->scenes()[4]);
    QScrollArea page;
    page.setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The 200 px above the strip and the 600 px button below it exceed the page's height of 420
    // px, so the page can scroll vertically. The button also gives the focus a next control to
    // escape to.
    column->addSpacing(200);
    auto* strip = new studio::SceneStrip(services, content);
    column->addWidget(strip);
    auto* below = new QPushButton(QStringLiteral("Below"), content);
    below->setMinimumHeight(600);
    column->addWidget(below);
    page.setWidget(content);
    page.resize(studio::SceneTile::kWidth * 3 + 80, 420);
    page.show();
    // Qt reports a focus widget only for the active window, so the focus checks below depend on
    // this window being active.
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* stripScroll = strip->findChild<QScrollArea*>();
    ASSERT_NE(stripScroll, nullptr);
    ASSERT_GT(stripScroll->horizontalScrollBar()->maximum(), 0);
    ASSERT_GT(page.verticalScrollBar()->maximum(), 0);

    // Looks the tile up afresh on each call, because a rebuild replaces the tile objects. Returns
    // null while no tile for that scene is showing.
    auto shownTile = [&](int index) -> studio::SceneTile* {
        for (auto* t : strip->findChildren<studio::SceneTile*>(QStringLiteral("scene-%1").arg(index)))
            if (!t->isHidden()) return t;
        return nullptr;
    };
    struct Case {
        int index;
        bool keyboard;
    };
    // The indices alternate 0, 1, 0, 1, so each tap picks a scene that is not in preview and
    // forces a rebuild. Each of the two scenes is tapped once by mouse and once by keyboard.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{0, true}, Case{1, false}}) {
        studio::SceneTile* tile = shownTile(c.index);
        ASSERT_NE(tile, nullptr);
        if (c.keyboard) {
            tile->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tile, Qt::Key_Space);
        } else {
            QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
        }
        const QString want = f.studio->scenes()[c.index]->id;
        // Waits until another object stands in for the tapped tile. From here on `tile` is only
        // compared, never dereferenced, because the rebuild may have deleted it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTile(c.index) && shownTile(c.index) != tile; }, 3000)) << c.index;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == shownTile(c.index); }, 3000))
            << c.index << " keyboard " << c.keyboard;
        EXPECT_EQ(f.studio->preview(), want) << c.index;
        // Both bars started at 0 and the tapped scenes lie at the left end, so any other value
        // means that something scrolled after the focus.
        EXPECT_EQ(page.verticalScrollBar()->value(), 0) << c.index << " keyboard " << c.keyboard;
        EXPECT_EQ(stripScroll->horizontalScrollBar()->value(), 0) << c.index << " keyboard " << c.keyboard;
    }
}

// Enter in the "End the broadcast?" question keeps the broadcast going; only the button ends it.
TEST_F(ScreensTest, EnterInTheEndBroadcastQuestionKeepsTheBroadcastGoing) {
    studio::RecordingStopWatch watch(f.engine->broadcast());
    Channel channel;
    channel.name = QStringLiteral("Parish Live");
    studio::OnAirCard card(services, channel, &watch);
    card.show();
    setState(BroadcastState::live, false);
    auto* main = find<QAbstractButton>(&card, "golive");
    ASSERT_NE(main, nullptr);
    QString asked;
    // Has to be armed before the click: main->click() does not return until the question is
    // closed, so only a timer running inside the dialog's own event loop can answer it.
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Without a dialog `asked` stays empty, and the comparison after the click reports it.
        if (!dialog) return;
        asked = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text();
        QTest::keyClick(dialog, Qt::Key_Return);
        // Closes the question in case Return did not, so that click() returns and the test cannot
        // hang.
        if (dialog->isVisible()) dialog->reject();
    });
    main->click();
    // Shows that Return went to the right question; a broadcast that is still live would prove
    // nothing if no question had come up.
    EXPECT_EQ(asked, QStringLiteral("End the broadcast?"));
    EXPECT_EQ(f.engine->state(), BroadcastState::live);
}

// A tile holds a single tap back until the double-click interval has passed, and a second press
// within it turns the pair into one double tap. Otherwise a double tap would also act as a tap
// first.
TEST(SceneTileTaps, DoubleTapTakesWithoutASingleTapFirst) {
    studio::SceneTile tile({QStringLiteral("Cam"), QStringLiteral("videocam"), studio::TileRole::plain}, nullptr);
    tile.show();
    QSignalSpy taps(&tile, &studio::SceneTile::tapped);
    QSignalSpy doubles(&tile, &studio::SceneTile::doubleTapped);
    QTest::mouseClick(&tile, Qt::LeftButton);
    QTest::mouseDClick(&tile, Qt::LeftButton);
    // Waits beyond the interval, so a single tap that was merely delayed would have arrived and
    // been counted.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_EQ(taps.count(), 0);

    // A later single tap (the test's event clock moves past the double-click interval too).
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(), QApplication::doubleClickInterval() + 50);
    EXPECT_EQ(taps.count(), 0);  // waits out the double-click interval
    EXPECT_TRUE(taps.wait(QApplication::doubleClickInterval() + 500)) << doubles.count();
}

TEST_F(ScreensTest, MediaDeckCardWithoutADeckSourceCannotPlay) {
    for (const SourcePtr& s : f.studio->sources())
        if (s->type == SourceType::mediaDeck) f.studio->removeSource(s);
    f.settle();
    studio::MediaDeckCard card(services);
    auto* play = find<QToolButton>(&card, "deck-play");
    auto* next = find<QToolButton>(&card, "deck-next");
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(next->isEnabled());  // an empty playlist

    auto item = std::make_shared<MediaItem>(MediaItem::imported(QStringLiteral("/tmp/a.mp4"), 10.0));
    // The file itself is never created: an entry in the playlist is enough to enable Next, while
    // Play also needs a deck source in the studio.
    f.playlists.active()->add({item});
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(play->isEnabled());
}

TEST_F(ScreensTest, MediaDeckImportShowsWhatHappened) {
    QTemporaryDir media;
    const QString clip = media.filePath(QStringLiteral("clip.mp4"));
    // Creates an empty file. The temporary QFile closes it again at the end of the statement.
    QFile(clip).open(QIODevice::WriteOnly);
    // Replaces the file dialog with an answer that is ready at once: one existing clip and one
    // path that does not exist.
    studio::mediaPicker() = [clip](QWidget*) {
        return QtFuture::makeReadyFuture(QStringList{clip, QStringLiteral("/nowhere/x.txt")});
    };
    studio::MediaDeckCard card(services);
    card.importMedia();
    // The import finishes through the event loop, so the test keeps it turning until the first
    // item arrives, for five seconds at most.
    QDeadlineTimer deadline(5000);
    while (f.playlists.active()->isEmpty() && !deadline.hasExpired()) QCoreApplication::processEvents();
    // Two paths were picked and one item came in: the text file was left out and did not stop the
    // clip.
    EXPECT_EQ(f.playlists.active()->items().size(), 1);
    // The picker outlives this test, so it is replaced by one that picks nothing, and no later
    // test gets this clip.
    studio::mediaPicker() = [](QWidget*) { return QtFuture::makeReadyFuture(QStringList()); };
}

TEST_F(ScreensTest, BumpersCardCountdownMovesEverySecondWhileShown) {
    const BumperPtr b = f.bumpers.create(QStringLiteral("Top of hour"));
    // onlyWhenLive is switched off because the test never goes live, and the scheduler is to plan
    // the bumper all the same.
    f.bumpers.edit(b, [](Bumper& x) {
        x.clips = {QStringLiteral("/tmp/ident.mp4")};
        x.onlyWhenLive = false;
        x.intervalMinutes = 1;  // due within the minute: the countdown shows seconds
    });
    ASSERT_TRUE(f.start());
    // Moves the fixture's clock in steps of 100 ms, at most 10 seconds in all, and stops as soon
    // as the scheduler has planned a time.
    for (int i = 0; i < 100 && !f.engine->bumperNextDue(b); ++i) f.clock.advance(100);
    const std::optional<QDateTime> due = f.engine->bumperNextDue(b);
    ASSERT_TRUE(due) << "the scheduler never planned the bumper";
    f.clock.advance(1000);  // under a minute to go: the countdown shows seconds

    studio::BumpersCard card(services);
    card.show();
    // Whole seconds, rounded down: 57,900 ms left shows as 57, and after another 1,000 ms as 56.
    const qint64 left = f.clock.now().msecsTo(*due) / 1000;
    // Leaves room for the two one-second steps below, so the countdown cannot run out during the
    // test.
    ASSERT_GT(left, 3);
    EXPECT_TRUE(card.headline().startsWith(QStringLiteral("1 active · 1 total")));
    EXPECT_EQ(card.detail(), QStringLiteral("Top of hour in %1s").arg(left));
    // Advancing the fixture's clock is all it takes to move the text; no real second passes and
    // nothing else asks the card to refresh.
    f.clock.advance(1000);
    EXPECT_EQ(card.detail(), QStringLiteral("Top of hour in %1s").arg(left - 1)) << "one second later";
    f.clock.advance(1000);
    EXPECT_EQ(card.detail(), QStringLiteral("Top of hour in %1s").arg(left - 2));
}

TEST_F(ScreensTest, SettingsEnabledStatesWhileIdleRecordingAndLive) {
    settings_page::SettingsScreen page(services);
    auto* quality = find<settings_page::ChipRow>(&page, "quality");
    auto* cbr = find<settings_page::SwitchRow>(&page, "cbr");
    auto* abr = find<settings_page::SwitchRow>(&page, "abr");
    auto* capture = find<QComboBox>(&page, "capture-device");
    auto* fps = find<settings_page::ChipRow>(&page, "fps");

    // Encoder settings lock as soon as anything is recorded or broadcast, while the devices lock
    // only during a broadcast. Recording while idle is the one row where the two columns differ.
    struct Case {
        BroadcastState state;
        bool recording;
        bool encoder, devices;
    } cases[] = {
        {BroadcastState::idle, false, true, true},
        {BroadcastState::idle, true, false, true},
        {BroadcastState::live, false, false, false},
        {BroadcastState::reconnecting, true, false, false},
    };
    for (const Case& c : cases) {
        setState(c.state, c.recording);
        EXPECT_EQ(quality->chip(0)->isEnabled(), c.encoder);
        EXPECT_EQ(fps->chip(2)->isEnabled(), c.encoder);
        EXPECT_EQ(cbr->isEnabled(), c.encoder);
        // This switch stays usable in all four states, unlike its neighbour `cbr`.
        EXPECT_TRUE(abr->isEnabled());
        EXPECT_EQ(capture->isEnabled(), c.devices);
    }
}

TEST_F(SignedInScreensTest, SignOutStaysEnabledWhileOnlyRecording) {
    settings_page::SettingsScreen page(services);
    auto* signOut = find<settings_page::NavRow>(&page, "sign-out");
    EXPECT_TRUE(signOut->isEnabled());
    setState(BroadcastState::idle, true);
    EXPECT_TRUE(signOut->isEnabled());
    setState(BroadcastState::live, false);
    EXPECT_FALSE(signOut->isEnabled());
}

// A store that reports where it keeps its entries once the test says so.
class PlacedBackend : public MemorySecureBackend {
public:
    PlacedBackend() : MemorySecureBackend(std::make_shared<State>()) {}
    SecureStoreLocation location() const override { return where; }
    // Keeps the callback instead of calling it, so the test decides when the location becomes
    // known by calling `choose`.
    void whenLocationChosen(std::function<void()> chosen) override { choose = std::move(chosen); }
    SecureStoreLocation where = SecureStoreLocation::undecided;
    std::function<void()> choose;
};

TEST_F(ScreensTest, SettingsSayWhenSecretsAreInThePrivateFile) {
    auto owned = std::make_unique<PlacedBackend>();
    // Taken before the store takes ownership. The pointer stays valid for as long as `store`
    // lives, which is to the end of the test.
    PlacedBackend* backend = owned.get();
    SecureStore store(std::move(owned));
    services.secrets = &store;
    settings_page::SettingsScreen page(services);
    auto* note = find<QLabel>(&page, "secrets-location");
    EXPECT_TRUE(note->isHidden());

    backend->where = SecureStoreLocation::privateFile;
    // Runs the callback registered through whenLocationChosen. The page that is already open has
    // to show the note from this alone.
    backend->choose();
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), QStringLiteral("Secrets are kept in a private file on this computer because no keyring was found."));

    backend->where = SecureStoreLocation::keyring;
    // A second page, because the location is already decided here: it must read it while being
    // built, without the callback being run again.
    settings_page::SettingsScreen withKeyring(services);
    EXPECT_TRUE(find<QLabel>(&withKeyring, "secrets-location")->isHidden());
}

TEST_F(ScreensTest, CustomSizeFieldsStayEditableWhileLive) {
    // Set before the page is built, so the page finds the custom size switched on from the start.
    f.settings.update([](AppSettings& s) { s.customEnc = true; });
    settings_page::SettingsScreen page(services);
    setState(BroadcastState::live, false);
    auto* width = find<settings_page::NumField>(&page, "custom-width");
    EXPECT_TRUE(width->edit()->isEnabled());
    // An odd width is rounded down to even, so 1279 is stored as 1278. Zero, negative numbers,
    // text and fractions are refused and leave 1278 in place, and so is 1, whose even value would
    // be 0. The rows depend on their order: each refused entry expects what the first row stored.
    struct Case {
        const char* typed;
        int stored;
    } cases[] = {{"1279", 1278}, {"0", 1278}, {"-5", 1278}, {"abc", 1278}, {"12.5", 1278}, {"1", 1278}, {"640", 640}};
    for (const Case& c : cases) {
        width->edit()->setText(QString::fromUtf8(c.typed));
        // Emitted by hand because setText() does not submit anything. It also brings every entry
        // to the page's own check, even where a validator would hold back a real Enter.
        emit width->edit()->returnPressed();
        EXPECT_EQ(f.settings.cw, c.stored) << c.typed;
    }
}

// The most common fully opaque colour of `image`: the colour a glyph or a text is drawn in.
QRgb inkOf(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // Counts only pixels with full alpha, so the half-transparent pixels along smoothed edges do
    // not take part.
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y)];
    // Stays 0 when no pixel is fully opaque. An expected colour with its alpha set to 255 can
    // never equal that, so an empty picture fails the comparison.
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On a tie the smaller colour value wins, because QMap goes through its keys in ascending
        // order.
        if (it.value() <= most) continue;
        best = it.key();
        most = it.value();
    }
    return best;
}

// What `widget` paints itself, without any background.
QImage paintedBy(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty flags matter: by default render() also draws the window background and the
    // children, whose pixels would be counted as ink.
    widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The settings page is where the theme is switched, and stays open through the switch: its
// muted and faint texts and its icons take the new theme's colours at once, both ways.
TEST_F(ScreensTest, SettingsTakeANewThemeWhileOpen) {
    for (const bool toLight : {true, false}) {
        const DeckColors& from = toLight ? DeckColors::dark() : DeckColors::light();
        const DeckColors& to = toLight ? DeckColors::light() : DeckColors::dark();
        const char* way = toLight ? "dark to light" : "light to dark";
        theme::apply(*qApp, from);
        // Built under the old theme and kept through the switch, so the right colours can only
        // come from the page updating itself, not from its construction.
        settings_page::SettingsScreen page(services);
        page.resize(900, 700);
        page.show();
        theme::apply(*qApp, to);
        QCoreApplication::processEvents();

        auto* sending = find<QLabel>(&page, "sending-line");
        ASSERT_TRUE(sending);
        EXPECT_EQ(sending->palette().color(QPalette::WindowText).rgba(), to.muted) << way;
        EXPECT_TRUE(sending->styleSheet().contains(QColor::fromRgba(to.muted).name(QColor::HexArgb), Qt::CaseInsensitive)) << way;
        auto* footer = find<QLabel>(&page, "footer");
        ASSERT_TRUE(footer);
        // The faint colour goes through theme::textColour() for the new theme, so the comparison
        // is with that result and not with the raw `faint` value.
        EXPECT_EQ(footer->palette().color(QPalette::WindowText).rgba(), theme::textColour(to, to.faint)) << way;

        // The Rescan button's icon, drawn as the button draws it.
        auto* rescan = find<QPushButton>(&page, "rescan-devices");
        ASSERT_TRUE(rescan);
        // The alpha bits are set on the expected side because inkOf() returns fully opaque colours
        // only.
        EXPECT_EQ(inkOf(rescan->icon().pixmap(18, 18).toImage()), to.accentText | 0xFF000000u) << way;

        // A link row's icon.
        auto* diagnostics = find<settings_page::NavRow>(&page, "diagnostics");
        ASSERT_TRUE(diagnostics);
        QLabel* icon = nullptr;
        for (QLabel* label : diagnostics->findChildren<QLabel*>())
            if (label->accessibleName() == QLatin1String("monitor_heart")) icon = label;
        ASSERT_TRUE(icon);
        EXPECT_EQ(inkOf(paintedBy(icon)), to.muted | 0xFF000000u) << way;
    }
    // The theme belongs to the application and not to the page, so the tests that follow start
    // from the dark one again.
    theme::apply(*qApp, DeckColors::dark());
}

TEST_F(ScreensTest, SettingsShownValues) {
    // Values the page cannot show as they are: a hold of 12 appears as 8 s, and capture device 5
    // falls back to the entry whose data is -1. Transition 0 hides the duration slider.
    f.settings.update([](AppSettings& s) {
        s.imageHold = 12;
        s.transition = 0;
        s.capDev = 5;
    });
    settings_page::SettingsScreen page(services);
    page.show();
    EXPECT_EQ(find<QComboBox>(&page, "imageHold")->currentText(), QStringLiteral("8 s"));
    EXPECT_EQ(f.settings.imageHold, 12);  // until the operator chooses
    EXPECT_FALSE(find<settings_page::SliderRow>(&page, "transitionMs")->isVisible());
    EXPECT_EQ(find<QComboBox>(&page, "capture-device")->currentData().toInt(), -1);
    auto* connection = find<settings_page::NavRow>(&page, "edit-connection");
    EXPECT_EQ(connection->subtitle(), QStringLiteral("Not signed in to a panel account"));

    // A slider drag stores the rounded value.
    f.settings.update([](AppSettings& s) { s.transition = 1; });
    auto* duration = find<settings_page::SliderRow>(&page, "transitionMs");
    EXPECT_TRUE(duration->isVisible());
    // 436.3 lies between 400 and 450 and is stored as 450, the nearer multiple of 50. The label
    // shows the stored value, not the slider's exact position.
    duration->slider()->setValue(177);  // 436.3 ms
    EXPECT_EQ(f.settings.transitionMs, 450);
    EXPECT_EQ(duration->valueText(), QStringLiteral("450 ms"));
}

TEST_F(ScreensTest, StartAtLoginFailureSpringsBack) {
    // Stands in for the system's autostart and reports failure. The click has already turned the
    // switch on by then, so the page must turn it back and leave the setting unsaved.
    settings_page::startAtLoginApply() = [](bool) { return false; };
    settings_page::SettingsScreen page(services);
    auto* row = find<settings_page::SwitchRow>(&page, "startWithWindows");
    row->control()->click();
    EXPECT_FALSE(row->control()->isChecked());
    EXPECT_FALSE(f.settings.startWithWindows);
    // The page is already open, so it has to look the function up at each click for this
    // replacement to take effect.
    settings_page::startAtLoginApply() = [](bool) { return true; };
    row->control()->click();
    EXPECT_TRUE(f.settings.startWithWindows);
}

// With the real autostart entry: a program whose folder name is not UTF-8 cannot be started from
// one, so the switch answers off and says so.
TEST_F(ScreensTest, StartAtLoginThatCannotBeWrittenAnswersOffWithTheNotice) {
    QTemporaryDir config;
    NonUtf8Program program;
    ASSERT_TRUE(config.isValid() && program.made());
    // Kept so it can be put back. qgetenv() returns a null array for a variable that is not set,
    // which isNull() tells apart from one set to an empty value.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // Sends the autostart entry to a temporary folder, so the test never touches that of the user
    // who runs it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Passed as raw bytes, since a path that is not valid UTF-8 would not survive being converted
    // to a QString.
    qputenv("APPIMAGE", program.bytes());
    settings_page::startAtLoginApply() = [](bool on) { return login_autostart::set(on); };
    settings_page::SettingsScreen page(services);
    auto* notices = new NoticeHost(f.clock, &page);
    page.show();
    auto* row = find<settings_page::SwitchRow>(&page, "startWithWindows");
    row->control()->click();
    // The environment is put back before the checks, so a failing check cannot leave the changed
    // values behind.
    qunsetenv("APPIMAGE");
    configHome.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", configHome);
    EXPECT_FALSE(row->control()->isChecked());
    EXPECT_FALSE(f.settings.startWithWindows);
    EXPECT_TRUE(notices->showing());
    EXPECT_TRUE(notices->isError());
    EXPECT_EQ(notices->text(), QStringLiteral("Could not change the start-at-login setting."));
    // A refused entry must not leave a file behind in the autostart folder either.
    EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("autostart/fennix.desktop"))));
}

TEST_F(ScreensTest, DiagnosticsShowsNewestFirstAndClears) {
    f.diagnostics.log(QStringLiteral("first"));
    f.diagnostics.log(QStringLiteral("second failed"));
    diagnostics_page::DiagnosticsScreen page(services);
    const QStringList shown = page.shownLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("second failed")));
    EXPECT_TRUE(page.summaryText().startsWith(QStringLiteral("Quillon · linux ")));
    EXPECT_TRUE(page.summaryText().contains(QStringLiteral("no mic")));

    page.copy();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(page.summaryText() + QStringLiteral("\n\n")));
    // The copied text runs in the order of logging, oldest first, which is the reverse of what the
    // page shows.
    EXPECT_LT(copied.indexOf(QStringLiteral("first")), copied.indexOf(QStringLiteral("second failed")));

    page.clear();
    // Clearing empties the log itself and not just the page's view of it.
    EXPECT_TRUE(page.shownLines().isEmpty());
    EXPECT_TRUE(f.diagnostics.lines().isEmpty());
}

// Listing the copies kept aside reads every preference key and the settings folder: done when
// the page is made and when it shows again, never on a log line or an engine change.
TEST_F(ScreensTest, DiagnosticsListsTheCopiesKeptAsideWhenShownNotOnEveryLogLine) {
    // The one store shared by the whole process, so the test removes its two keys again at the
    // end.
    PreferenceStore& prefs = PreferenceStore::instance();
    const QString first = QStringLiteral("studio_v1.bad.20261215T172400Z");
    const QString later = QStringLiteral("playlists_v1.bad.20261215T172500Z");
    prefs.setString(first, QStringLiteral("{"));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new diagnostics_page::DiagnosticsScreen(services);
    column->addWidget(page);
    window.show();
    EXPECT_TRUE(page->shownKeptAside().join(u'\n').contains(first));

    // A copy appears (as a store's load would make one): log lines and engine changes leave the
    // list as it was.
    prefs.setString(later, QStringLiteral("["));
    for (int i = 0; i < 5; ++i) f.diagnostics.log(QStringLiteral("engine: line %1").arg(i));
    f.engine->notify();
    // Waits until the page has taken in the last log line. Checked any earlier, the list could be
    // unchanged only because the page had not refreshed at all yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shownLines().join(u'\n').contains(QStringLiteral("engine: line 4")); }, 5000));
    EXPECT_FALSE(page->shownKeptAside().join(u'\n').contains(later));

    // Back on the page from one pushed over it: listed anew.
    page->hide();
    page->show();
    EXPECT_TRUE(page->shownKeptAside().join(u'\n').contains(later));
    prefs.remove(first);
    prefs.remove(later);
}

TEST_F(ScreensTest, RemovingTheAppLockAsksFirstThenForgetsThePin) {
    // A lock on the fixture's secure store and clock, because the fixture's own `lock` has neither
    // and this test needs a PIN that is really stored.
    AppLock stored(f.secure.get(), &f.clock, [](int n) { return QByteArray(n, 'x'); });
    ASSERT_TRUE(waitFor(stored.load()));
    ASSERT_TRUE(waitFor(stored.setPin(QStringLiteral("2468"))));
    ASSERT_TRUE(stored.hasPin());
    // Has to be swapped before the page is built from `services`.
    services.lock = &stored;
    settings_page::SettingsScreen page(services);
    page.show();
    auto* row = find<settings_page::SwitchRow>(&page, "appLock");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->control()->isChecked());

    {
        // Set up before the click, because the click is what brings up the question. The block
        // ends its life before the next answer is set up.
        DialogAnswer keep("confirmNo");
        row->control()->click();
        EXPECT_EQ(keep.shown(), 1);
        EXPECT_TRUE(keep.said(QStringLiteral("Remove the app lock?")));
    }
    drainEvents();
    EXPECT_TRUE(stored.hasPin()) << "kept";
    EXPECT_TRUE(row->control()->isChecked()) << "the switch follows the lock, not the tap";

    {
        DialogAnswer remove("confirmYes");
        row->control()->click();
        EXPECT_EQ(remove.shown(), 1);
        EXPECT_EQ(remove.yesText(), QStringLiteral("Remove"));
    }
    QDeadlineTimer deadline(5000);
    while (stored.hasPin() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(stored.hasPin());
    drainEvents();
    EXPECT_FALSE(row->control()->isChecked());
    EXPECT_FALSE(find<settings_page::NavRow>(&page, "change-pin")->isVisible());

    // Gone from the secure store too: the next start opens without a PIN.
    AppLock next(f.secure.get(), &f.clock);
    ASSERT_TRUE(waitFor(next.load()));
    EXPECT_FALSE(next.hasPin());
    EXPECT_FALSE(next.locked());
}
