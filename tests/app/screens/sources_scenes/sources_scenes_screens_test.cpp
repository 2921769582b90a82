// The sources, source editor, scenes and scene editor pages against a real studio library and
// the engine over the recording stand-in of the core, in a window with a navigator.
#include "app/services/engine/engine_fixture.h"
#include "screens/sources_scenes/add_source_flow.h"
#include "screens/sources_scenes/choice_sheet.h"
#include "screens/sources_scenes/scene_editor_screen.h"
#include "screens/sources_scenes/scenes_screen.h"
#include "screens/sources_scenes/source_editor_screen.h"
#include "screens/sources_scenes/sources_list.h"
#include "screens/sources_scenes/sources_screen.h"
#include "services/remote_camera/remote_camera_server.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/notice.h"
#include "ui/kit/pill.h"
#include "ui/kit/reorder_column.h"
#include "ui/shell/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>

namespace {

// Puts a studio library, an engine and a shown window with a navigator and a notice host together
// for the tests in this suite. A test pushes a page or starts a flow, acts on child widgets found
// by object name, then reads the library, the page or the notice back. Library edits are visible
// at once, while many checks on widgets come after drainEvents. Where a result comes from the
// engine, f.settle() goes first and drainEvents second, so that the page hears of the result
// before it is read.
class SourcesScenesScreens : public ::testing::Test {
protected:
    // A failed assertion here is fatal and the test body is not run, so tests may use the library
    // and the engine without checking them. AppServices takes plain pointers from get(), so the
    // fixture's own members must outlive every page that was given the services.
    void SetUp() override {
        ASSERT_TRUE(f.start());
        f.settle();
        services.studio = f.studio.get();
        services.engine = f.engine.get();
        services.clock = &f.clock;
        pairing = std::make_unique<RemoteCameraServer>(
            nullptr, f.studio.get(), RemoteCameraServer::Options{0, {QHostAddress(QHostAddress::LocalHost)}, &f.clock});
        services.remoteCamera = pairing.get();
        window.resize(900, 1400);
        // Neither the root page, the navigator nor the notice host is deleted by the fixture: they
        // are plain pointers into the widget tree under the window.
        root = new QWidget;
        nav = new Navigator(root, &window);
        nav->resize(900, 1400);
        notices = new NoticeHost(f.clock, &window);
        window.show();
    }
    // Runs what is still queued while the library, the engine and the window all exist, before the
    // members are destroyed.
    void TearDown() override { drainEvents(); }

    QWidget* top() const { return nav->currentWidget(); }
    // Gives null when the page on top is of another type, which is why tests assert the pointer
    // before they use it.
    template <typename T>
    T* topAs() const { return qobject_cast<T*>(top()); }
    // Takes the earliest source of the type in library order, or null when there is none. Tests
    // that add a second source of a type keep the pointer from addSource instead.
    SourcePtr first(SourceType type) const {
        for (const SourcePtr& s : f.studio->sources())
            if (s->type == type) return s;
        return nullptr;
    }
    // Goes through source_editor::editSource rather than building the page, so the route to the
    // editor is exercised too. The result is null if that route left some other page on top.
    SourceEditorScreen* openEditor(const SourcePtr& source) {
        source_editor::editSource(services, root, source);
        drainEvents();
        return topAs<SourceEditorScreen>();
    }
    // Builds and pushes the page directly, so the returned pointer is the page itself, whatever
    // else the navigator shows later.
    SceneEditorScreen* openScene(const ScenePtr& scene) {
        auto* page = new SceneEditorScreen(services, scene);
        nav->push(page);
        drainEvents();
        return page;
    }

    // Members are destroyed in reverse order, so the window goes first, and the pairing server,
    // the services and the engine fixture are still alive while its pages go. Moving the window
    // above them would turn that round.
    EngineFixture f;
    AppServices services;
    std::unique_ptr<RemoteCameraServer> pairing;
    QWidget window;
    QWidget* root = nullptr;
    Navigator* nav = nullptr;
    NoticeHost* notices = nullptr;
};

// --- adding sources ---

TEST_F(SourcesScenesScreens, APhoneCameraOpensThePairingPageAddsNothingAndAnswersAtOnce) {
    const int before = int(f.studio->sources().size());
    bool answered = false;
    // Starts as a real source, so that the null answer expected below can't be mistaken for a
    // callback that never ran.
    SourcePtr result = std::make_shared<SourceDef>("x", "x", SourceType::color);
    source_editor::addChosenSource(services, root, SourceType::remoteCamera, [&](SourcePtr s) {
        answered = true;
        result = s;
    });
    // No events are processed between the call and this check, so the callback has to run inside
    // addChosenSource, not when the pairing page closes.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(result);
    EXPECT_EQ(top()->objectName(), "remote-camera-screen");
    EXPECT_EQ(f.studio->sources().size(), before);
}

TEST_F(SourcesScenesScreens, AColourCardIsAddedAndTheAnswerComesWhenItsEditorCloses) {
    SourcePtr result;
    int answers = 0;
    source_editor::addChosenSource(services, root, SourceType::color, [&](SourcePtr s) {
        ++answers;
        result = s;
    });
    const SourcePtr added = f.studio->sources().last();
    EXPECT_EQ(added->name(), "Colour card");
    // The colour is held as qint64 because 0xFF000000 is 4278190080, above the 2147483647 that a
    // 32-bit int can hold.
    EXPECT_EQ(added->config, (QJsonObject{{"argb", qint64(0xFF000000)}}));
    auto* editor = topAs<SourceEditorScreen>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->source(), added);
    // The source is in the library already, but the caller hears of it only after the user leaves
    // the editor.
    EXPECT_EQ(answers, 0);
    editor->backButton()->click();
    // Deletions asked for with deleteLater stay queued when events are processed outside a running
    // event loop, so they are sent by hand. The check after this expects the answer once the
    // closed editor is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, added);

    // A second one of the same type takes the same default name.
    source_editor::addChosenSource(services, root, SourceType::color, {});
    // Names need not be unique: the two cards share one and are told apart by being different
    // objects.
    EXPECT_EQ(f.studio->sources().last()->name(), "Colour card");
    EXPECT_NE(f.studio->sources().last(), added);
}

TEST_F(SourcesScenesScreens, TheSheetOffersElevenKindsAndDismissingItAddsNothing) {
    const int before = int(f.studio->sources().size());
    // The optional keeps three outcomes apart: unset means no answer yet, a null pointer inside
    // means dismissed, and a source means added.
    std::optional<SourcePtr> result;
    source_editor::addSourceFlow(services, root, [&](SourcePtr s) { result = s; });
    auto* sheet = window.findChild<ChoiceSheet*>();
    ASSERT_TRUE(sheet);
    QStringList keys;
    // The prefix "addSource:" is 10 characters long, so mid(10) leaves only the key of the kind.
    for (QWidget* w : sheet->findChildren<QWidget*>())
        if (w->objectName().startsWith("addSource:")) keys.append(w->objectName().mid(10));
    EXPECT_EQ(keys.size(), 11);
    EXPECT_FALSE(keys.contains("presenter"));
    sheet->reject();
    drainEvents();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(f.studio->sources().size(), before);
    // With nothing added there is no editor to open, so the navigator is still on its root page.
    EXPECT_EQ(top(), root);
}

// --- the sources screen ---

TEST_F(SourcesScenesScreens, TheSourcesListShowsStatusesAndAFailedStartStaysOnTheLine) {
    auto* screen = new SourcesScreen(services);
    nav->push(screen);
    drainEvents();
    const SourcePtr camera = first(SourceType::camera);
    // Cards and labels are looked up afresh on each use instead of being kept, because a change in
    // the library or the engine may rebuild the row and leave an old pointer dangling.
    auto card = [&](const SourcePtr& s) { return screen->findChild<QWidget*>("source:" + s->id); };
    auto status = [&](const SourcePtr& s) { return card(s)->findChild<QLabel*>("sourceStatus"); };
    ASSERT_TRUE(card(camera));
    EXPECT_EQ(status(camera)->text(), "Stopped");
    // Only sources that are started and stopped have the switch. A media deck has none, and its
    // line carries the type label instead of "Stopped".
    EXPECT_TRUE(card(first(SourceType::screen))->findChild<QWidget*>("sourceRunning"));
    EXPECT_FALSE(card(first(SourceType::mediaDeck))->findChild<QWidget*>("sourceRunning"));
    EXPECT_EQ(status(first(SourceType::mediaDeck))->text(), "Video file");
    // Overlay graphics such as the lower third are left out of this list, though they are sources
    // in the library.
    EXPECT_FALSE(card(first(SourceType::lowerThird)));

    // Makes the next camera start fail with this text. It has to be set before the click, since
    // the click is what asks for the start.
    f.core.cameraStartAnswer = false;
    f.core.captureErrorAnswer = "device busy";
    auto* toggle = card(camera)->findChild<QAbstractButton*>("sourceRunning");
    toggle->click();
    f.settle();
    drainEvents();
    EXPECT_EQ(notices->text(), "device busy");
    EXPECT_TRUE(notices->isError());
    // The reason is shown twice: in the notice, and on the source's own line, where it can still
    // be read later.
    EXPECT_EQ(status(camera)->text(), "device busy");
    EXPECT_TRUE(status(camera)->property("error").toBool());
    // The click had turned the button on, so the failed start must turn it back to match the
    // camera, which is not running.
    EXPECT_FALSE(card(camera)->findChild<QAbstractButton*>("sourceRunning")->isChecked());

    // A second try that succeeds must also clear the old error, as the line takes an error before
    // "Running".
    f.core.cameraStartAnswer = true;
    card(camera)->findChild<QAbstractButton*>("sourceRunning")->click();
    f.settle();
    drainEvents();
    EXPECT_EQ(status(camera)->text(), "Running");
    EXPECT_TRUE(card(camera)->findChild<QAbstractButton*>("sourceRunning")->isChecked());
}

TEST_F(SourcesScenesScreens, AStartThatEndsAfterThePageClosedShowsNothing) {
    auto* screen = new SourcesScreen(services);
    nav->push(screen);
    drainEvents();
    const SourcePtr camera = first(SourceType::camera);
    f.core.cameraStartAnswer = false;
    f.core.captureErrorAnswer = "device busy";
    screen->findChild<QWidget*>("source:" + camera->id)->findChild<QAbstractButton*>("sourceRunning")->click();
    // The page is popped before the engine settles, so the failed start is reported when its page
    // has already been closed. Settling first would test the ordinary failure instead.
    nav->pop();
    drainEvents();
    f.settle();
    drainEvents();
    // The text is printed on failure, to tell which message got through.
    EXPECT_TRUE(notices->text().isEmpty()) << notices->text().toStdString();
}

TEST_F(SourcesScenesScreens, TheThirtyThirdSourceSaysItIsNotDrawn) {
    auto* screen = new SourcesScreen(services);
    // The page is open before the sources are added, so its list has to follow the library while
    // it is shown.
    nav->push(screen);
    while (f.studio->sources().size() < 33) f.studio->addSource(SourceType::color, newSourceConfig(SourceType::color));
    f.settle();
    drainEvents();
    const SourcePtr last = f.studio->sources().last();
    // The last of 33 sources is the first one past the limit of 32. It is kept and listed, and
    // only its status line says that it isn't drawn.
    auto* status = screen->findChild<QWidget*>("source:" + last->id)->findChild<QLabel*>("sourceStatus");
    EXPECT_EQ(status->text(), QStringLiteral("Not shown: the studio can show at most 32 sources"));
    EXPECT_TRUE(status->property("error").toBool());
}

// --- the source editor ---

TEST_F(SourcesScenesScreens, AResolutionChipWritesHeightAndWidthInOneEdit) {
    const SourcePtr camera = first(SourceType::camera);
    // No chip stands for 1440, so the editor falls back to showing 1080p. Opening the page must
    // not write that fallback into the source.
    f.studio->editSource(camera, [](SourceDef& s) { s.config.insert("height", 1440); });
    auto* editor = openEditor(camera);
    ASSERT_TRUE(editor);
    auto chip = [&](const QString& text) { return editor->findChild<QPushButton*>("chip:" + text); };
    EXPECT_TRUE(chip("1080p")->isChecked());
    EXPECT_EQ(camera->get<int>("height", 0), 1440);  // shown, nothing stored

    QList<std::pair<int, int>> seen;
    // Records height and width at each change signal. Two separate edits would leave two entries,
    // the first with the new height beside the old width; a single entry proves that both were
    // written together. The editor is the context object, so the connection ends with it.
    QObject::connect(f.studio.get(), &StudioLibrary::changed, editor,
                     [&] { seen.append({camera->get<int>("height", 0), camera->get<int>("width", 0)}); });
    chip("480p")->click();
    // The width follows from 16:9: 480 × 16 / 9 is 853.33, kept as 853.
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{480, 853}}));
    drainEvents();
    EXPECT_TRUE(chip("480p")->isChecked());
    EXPECT_FALSE(chip("1080p")->isChecked());
}

TEST_F(SourcesScenesScreens, AStoredDeviceIndexBeyondTheCamerasShowsTheLastAndStaysUntilChosen) {
    f.core.cameraNames = {"Front", "Back"};
    const SourcePtr camera = first(SourceType::camera);
    f.studio->editSource(camera, [](SourceDef& s) { s.config.insert("deviceIndex", 5); });
    auto* editor = openEditor(camera);
    auto* devices = editor->findChild<QComboBox*>("dropDown:deviceIndex");
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->count(), 2);
    // The stored 5 is past the end of a list of two, so the last entry, index 1, is shown, while
    // the source still says 5.
    EXPECT_EQ(devices->currentIndex(), 1);
    EXPECT_EQ(camera->get<int>("deviceIndex", 0), 5);
    // activated is the signal for a choice made by the user. Changing the index from code does not
    // emit it, so the test emits it itself.
    emit devices->activated(0);
    // The fallback of -1 shows that 0 was really stored and is not just the default for a missing
    // key.
    EXPECT_EQ(camera->get<int>("deviceIndex", -1), 0);

    f.core.cameraNames = {};
    editor->rescanCameras();
    // The drop-down is fetched again because the rescan may have replaced it.
    devices = editor->findChild<QComboBox*>("dropDown:deviceIndex");
    EXPECT_EQ(devices->itemText(0), "No camera found");
}

TEST_F(SourcesScenesScreens, ClearingTheNameStoresTheTypeLabelWhileTheFieldStaysEmpty) {
    const SourcePtr image = f.studio->addSource(SourceType::image, {}, QString("Poster"));
    auto* editor = openEditor(image);
    auto* name = editor->findChild<QLineEdit*>("name");
    name->selectAll();
    // Sent as a key press since QLineEdit reports typed edits through textEdited, which setText
    // does not emit.
    QTest::keyClick(name, Qt::Key_Backspace);
    drainEvents();
    EXPECT_EQ(image->name(), "Image");
    // The field must not be refilled with the stored "Image", or the user could never clear it to
    // type another name.
    EXPECT_EQ(name->text(), "");
    QTest::keyClicks(name, "  Wall ");
    drainEvents();
    EXPECT_EQ(image->name(), "Wall");
    // Only the stored name is trimmed. Trimming the field as well would eat the space between two
    // words as soon as it was typed.
    EXPECT_EQ(name->text(), "  Wall ");
}

TEST_F(SourcesScenesScreens, TheHexFieldStoresOnEnterWithFullAlphaAndIgnoresWhatDoesNotRead) {
    const SourcePtr card = f.studio->addSource(SourceType::color, newSourceConfig(SourceType::color));
    auto* editor = openEditor(card);
    auto* hex = editor->findChild<QLineEdit*>("hex");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->text(), "#000000");
    // Eight digits are read as alpha and colour, but the alpha is replaced: 80FF0000 is stored as
    // 0xFFFF0000.
    hex->setText("80FF0000");
    QTest::keyClick(hex, Qt::Key_Return);
    EXPECT_EQ(card->get<qint64>("argb", 0), qint64(0xFFFF0000));
    // Z is not a hex digit, so Enter changes nothing and the red from before stays.
    hex->setText("#12345Z");
    QTest::keyClick(hex, Qt::Key_Return);
    EXPECT_EQ(card->get<qint64>("argb", 0), qint64(0xFFFF0000));
    editor->findChild<QAbstractButton*>("swatch:#3B9DFF")->click();
    EXPECT_EQ(card->get<qint64>("argb", 0), qint64(0xFF3B9DFF));
}

TEST_F(SourcesScenesScreens, AWindowIsStoredWithItsTitleAndAChangedWindowIsNotShown) {
    f.core.windowsAnswer = {{0x400001, "Slides"}, {0x400002, "Terminal"}};
    const SourcePtr screen = first(SourceType::screen);
    // The list of windows is tested with mode 1, and the region fields further down with mode 2.
    // The mode is set before the editor opens, so the page is built for it.
    f.studio->editSource(screen, [](SourceDef& s) { s.config.insert("mode", 1); });
    auto* editor = openEditor(screen);
    auto* windows = editor->findChild<QComboBox*>("dropDown:handle");
    ASSERT_TRUE(windows);
    // Nothing has been chosen yet, and -1 lets the placeholder show rather than suggest that the
    // first window is picked.
    EXPECT_EQ(windows->currentIndex(), -1);
    EXPECT_EQ(windows->placeholderText(), "Choose a window");
    emit windows->activated(1);
    // The title is stored next to the handle, as the handle alone can't tell whether it still
    // names the same window.
    EXPECT_EQ(screen->get<qint64>("handle", 0), 0x400002);
    EXPECT_EQ(screen->get<QString>("windowTitle", {}), "Terminal");
    drainEvents();
    EXPECT_EQ(windows->currentIndex(), 1);

    // After a restart the id names another window: the choice is not shown.
    f.core.windowsAnswer = {{0x400002, "Music player"}};
    editor->findChild<QPushButton*>("refreshWindows")->click();
    drainEvents();
    windows = editor->findChild<QComboBox*>("dropDown:handle");
    // Handle 0x400002 is in the list again, but its title is now "Music player" and not the stored
    // "Terminal", so the match is refused.
    EXPECT_EQ(windows->currentIndex(), -1);
}

TEST_F(SourcesScenesScreens, RegionFieldsStoreWholeNumbersAndWarnOffTheDisplay) {
    f.core.displaysAnswer = {"Display 1 (1280x720) \u2014 main"};
    const SourcePtr screen = first(SourceType::screen);
    f.studio->editSource(screen, [](SourceDef& s) { s.config.insert("mode", 2); });
    auto* editor = openEditor(screen);
    auto* width = editor->findChild<QLineEdit*>("region:w");
    auto* warning = editor->findChild<QLabel*>("regionOutside");
    ASSERT_TRUE(width && warning);
    EXPECT_TRUE(warning->isHidden());
    QTest::keyClicks(width, "2000");
    drainEvents();
    EXPECT_EQ(screen->get<int>("w", -1), 2000);
    // A width of 2000 doesn't fit a display 1280 wide. The value is stored all the same, and the
    // label only warns.
    EXPECT_FALSE(warning->isHidden());
    width->selectAll();
    QTest::keyClick(width, Qt::Key_Backspace);
    drainEvents();
    // An emptied field stores 0 rather than removing the key: a missing key would read as -1 here.
    // A width of 0 also takes the warning away.
    EXPECT_EQ(screen->get<int>("w", -1), 0);
    EXPECT_TRUE(warning->isHidden());
}

TEST_F(SourcesScenesScreens, SliderMovesNotifyAtOnceAndWriteTheDocumentSoon) {
    const SourcePtr logo = first(SourceType::logo);
    auto* editor = openEditor(logo);
    auto* slider = editor->findChild<QWidget*>("slider:size")->findChild<QSlider*>("slider");
    int notified = 0;
    QObject::connect(f.studio.get(), &StudioLibrary::changed, editor, [&] { ++notified; });
    // The four values differ, which matters because QSlider emits no change for a value it already
    // has.
    for (int v : {100, 300, 500, 720}) slider->setValue(v);
    EXPECT_EQ(notified, 4);
    // Each move reaches the listeners at once, but the write to the document is still waiting
    // after all four, so a drag does not write once per step.
    EXPECT_TRUE(f.studio->writePending());
    // The size slider runs from 0.05 to 0.30 over 1000 positions, so position 720 stands for 0.05
    // + 0.25 × 0.72 = 0.23.
    EXPECT_NEAR(logo->get<double>("size", 0), 0.05 + 0.25 * 0.72, 1e-9);
    drainEvents();
    EXPECT_EQ(editor->findChild<QWidget*>("slider:size")->findChild<QLabel*>("valueText")->text(), "23%");
}

TEST_F(SourcesScenesScreens, TheShownForSliderAppearsOnlyWithAutoHide) {
    const SourcePtr strap = first(SourceType::lowerThird);
    f.studio->editSource(strap, [](SourceDef& s) { s.config.insert("style", "glass"); });
    auto* editor = openEditor(strap);
    // "glass" is no known style, so the chip falls back to elegant while the stored word stays
    // until the user picks another.
    EXPECT_TRUE(editor->findChild<QPushButton*>("chip:elegant")->isChecked());
    EXPECT_EQ(strap->get<QString>("style", {}), "glass");
    // The slider does not exist at all while auto-hide is off, so it is searched for again after
    // the switch is clicked.
    EXPECT_FALSE(editor->findChild<QWidget*>("slider:autoHideSec"));
    editor->findChild<QWidget*>("switch:autoHide")->findChild<QAbstractButton*>("switch")->click();
    drainEvents();
    EXPECT_TRUE(strap->get<bool>("autoHide", false));
    EXPECT_TRUE(editor->findChild<QWidget*>("slider:autoHideSec"));
}

// --- scenes ---

TEST_F(SourcesScenesScreens, SceneCardsCarryPillsAndTheirSourcesAndTheLastSceneStays) {
    const ScenePtr pip = f.sceneNamed("Screen + camera");
    // The same scene is put on air and in preview, so one card has to carry both pills at once.
    f.studio->setProgram(pip);
    f.studio->setPreview(pip);
    auto* screen = new ScenesScreen(services);
    nav->push(screen);
    drainEvents();
    auto* card = screen->findChild<QWidget*>("scene:" + pip->id);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->findChild<Pill*>("onAirPill"));
    EXPECT_TRUE(card->findChild<Pill*>("previewPill"));
    // The accessible name is read because it holds the whole line, whereas the label's text may be
    // cut to the width of the card.
    EXPECT_EQ(card->findChild<QLabel*>("sceneSources")->accessibleName(), "Screen + Camera");

    // Drag by the handle: the first of the scenes to the end.
    const QString firstId = f.studio->scenes().first()->id;
    // The second number is a gap between rows, counted before the row is lifted out. With n scenes
    // the gap n lies after the last one.
    emit screen->list()->moved(0, int(f.studio->scenes().size()));
    EXPECT_EQ(f.studio->scenes().last()->id, firstId);

    while (f.studio->scenes().size() > 1) f.studio->removeScene(f.studio->scenes().last());
    drainEvents();
    // The library has been brought down to one scene, so the page must refuse and explain, leaving
    // the scene in place.
    screen->remove(f.studio->scenes().first());
    EXPECT_EQ(f.studio->scenes().size(), 1);
    EXPECT_EQ(notices->text(), "Keep at least one scene.");
    EXPECT_TRUE(notices->isError());
}

// A scene of sources with long names: its sources line is cut with "…", and its tooltip, which
// holds the whole line, stays within the screen.
TEST_F(SourcesScenesScreens, ASceneOfLongNamesKeepsItsTooltipWithinTheScreen) {
    QList<LayerDef> layers;
    for (const char* start : {"Vestry camera on the balcony ", "Kitchen phone ", "Choir loft tablet "}) {
        // Padded to exactly 100 characters with a long run of W: a wide letter, and no space at
        // which the tooltip could wrap.
        const QString name = (QString::fromLatin1(start) + QString(100, QLatin1Char('W'))).left(100);
        LayerDef layer;
        layer.source = f.studio->addSource(SourceType::color, {}, name)->id;
        layers.append(layer);
    }
    const ScenePtr scene = f.studio->addScene(QStringLiteral("Long names"), layers);
    auto* screen = new ScenesScreen(services);
    nav->push(screen);
    drainEvents();
    auto* line = screen->findChild<QWidget*>("scene:" + scene->id)->findChild<QLabel*>("sceneSources");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();

    QScreen* shown = QGuiApplication::primaryScreen();
    QToolTip::showText(shown->geometry().topLeft() + QPoint(10, 10), line->toolTip(), line);
    drainEvents();
    QWidget* tip = nullptr;
    // The tooltip's class is private to Qt, so its window is recognised by class name among the
    // top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    ASSERT_TRUE(tip);
    EXPECT_LE(tip->width(), shown->geometry().width());
    EXPECT_LE(tip->height(), shown->geometry().height());
    // The tooltip reads the whole line, every name whole, whatever lines it is broken into.
    const QString read = QTextDocumentFragment::fromHtml(line->toolTip()).toPlainText();
    // The line breaks put in to wrap the tooltip are taken out again, and what is left must equal
    // the uncut line character for character.
    EXPECT_EQ(QString(read).remove(QLatin1Char('\n')).remove(QChar::LineSeparator), line->accessibleName());
    QToolTip::hideText();
}

TEST_F(SourcesScenesScreens, TheSceneEditorPreviewsItsSceneAndTakesIt) {
    const ScenePtr camera = f.sceneNamed("Camera");
    auto* editor = openScene(camera);
    // Opening the editor is enough to put its scene in preview, as long as the scene is not on
    // air.
    EXPECT_EQ(f.studio->preview(), camera->id);
    auto* take = editor->findChild<QPushButton*>("take");
    EXPECT_TRUE(take->isEnabled());
    take->click();
    f.settle();
    drainEvents();
    EXPECT_EQ(f.studio->program(), camera->id);
    // Once the scene is on air there is nothing left to take, so the button goes off.
    EXPECT_FALSE(take->isEnabled());

    // The programme scene's editor leaves the preview alone.
    f.studio->setPreview(nullptr);
    openScene(camera);
    EXPECT_FALSE(f.studio->preview());
}

TEST_F(SourcesScenesScreens, PresetsLayersAndTheSelectedLayerCard) {
    const ScenePtr scene = f.sceneNamed("Camera");
    auto* editor = openScene(scene);
    editor->applyPip(PipPreset::sideBySide);
    EXPECT_EQ(notices->text(), "Add a second source to use picture-in-picture.");
    EXPECT_EQ(scene->layers.size(), 1);
    // The refused preset left the only layer untouched: it still has the fit of 2 that camera
    // layers get.
    EXPECT_EQ(scene->layers[0].fit, 2);

    editor->appendLayerFor(first(SourceType::screen));
    editor->appendLayerFor(f.sourceNamed("Starting soon"));
    ASSERT_EQ(scene->layers.size(), 3);
    EXPECT_EQ(scene->layers[1].fit, 1);  // contain for all but cameras
    // A new layer goes on top and becomes the selected one; with three layers that is index 2.
    EXPECT_EQ(editor->selected(), 2);
    drainEvents();
    EXPECT_TRUE(editor->findChild<QWidget*>("selectedLayer")->isVisibleTo(editor));

    // The bottom layer dragged to the top stays selected there.
    const QString bottom = scene->layers[0].source;
    emit editor->findChild<ReorderColumn*>("layers")->moved(0, 3);
    // Gap 3 is counted with the dragged row still in place. Taking row 0 out moves the rest down
    // by one, so the layer lands at index 2.
    EXPECT_EQ(scene->layers[2].source, bottom);
    EXPECT_EQ(editor->selected(), 2);

    // Centre keeps the size.
    editor->select(1);
    drainEvents();
    auto* width = editor->findChild<QWidget*>("geo:Width")->findChild<QSlider*>("slider");
    // The width slider runs from 0.05 to 1.0, so 0.3 is (0.3 - 0.05) / 0.95 × 1000 = 263.16, cut
    // to 263. That reads back as 0.29985, and centring gives x = (1 - 0.29985) / 2 = 0.35007,
    // hence the tolerance of 0.001.
    width->setValue(int((0.3 - 0.05) / 0.95 * 1000));
    editor->findChild<QWidget*>("geo:Height")->findChild<QSlider*>("slider")->setValue(int((0.3 - 0.05) / 0.95 * 1000));
    editor->findChild<QPushButton*>("place:Centre")->click();
    EXPECT_NEAR(scene->layers[1].x, 0.35, 0.001);
    EXPECT_NEAR(scene->layers[1].y, 0.35, 0.001);
    drainEvents();
    EXPECT_EQ(editor->findChild<QWidget*>("layer:1")->findChild<QLabel*>("layerLine")->text(),
              "30\u00D730% at 35,35 \u00B7 fit");

    // Removing the selected layer clears the card.
    editor->findChild<QWidget*>("layer:1")->findChild<QToolButton*>("layerRemove")->click();
    drainEvents();
    // The selection is dropped and does not pass to the layer that takes over index 1.
    EXPECT_EQ(editor->selected(), -1);
    EXPECT_FALSE(editor->findChild<QWidget*>("selectedLayer")->isVisibleTo(editor));
}

TEST_F(SourcesScenesScreens, DismissingTheAddToSceneSheetLeadsIntoAddingASourceAndDismissingThatAddsNothing) {
    const ScenePtr scene = f.sceneNamed("Camera");
    auto* editor = openScene(scene);
    const int sources = int(f.studio->sources().size());
    editor->addLayer();
    auto* sheet = window.findChild<ChoiceSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Add to scene");
    EXPECT_TRUE(sheet->findChild<QWidget*>("addLayer:new"));
    // Overlay graphics are not offered as layers, just as they are left out of the list of
    // sources.
    EXPECT_FALSE(sheet->findChild<QWidget*>("addLayer:" + first(SourceType::lowerThird)->id));
    sheet->reject();
    // Without this the search below could still find the sheet that was just dismissed instead of
    // the one that follows it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* second = window.findChild<ChoiceSheet*>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->windowTitle(), "Add a source");
    second->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scene->layers.size(), 1);
    EXPECT_EQ(f.studio->sources().size(), sources);

    // Picking a source from the sheet adds it on top, selected.
    editor->addLayer();
    sheet = window.findChild<ChoiceSheet*>();
    ASSERT_TRUE(sheet);
    const SourcePtr screen = first(SourceType::screen);
    const QList<SourcePtr> listed = listedSources(f.studio->sources());
    // The sheet's rows are in the order of listedSources, so the source's index in that list is
    // the row to choose.
    sheet->choose(int(listed.indexOf(screen)));
    ASSERT_EQ(scene->layers.size(), 2);
    EXPECT_EQ(scene->layers[1].source, screen->id);
    EXPECT_EQ(scene->layers[1].fit, 1);
    EXPECT_EQ(editor->selected(), 1);
}

TEST_F(SourcesScenesScreens, TheAddToSceneSheetCutsALongPhoneNameAndDoesNotScrollSideways) {
    // As long as a phone's name is kept, and without a space to wrap at.
    const QString longName = QStringLiteral("Téléphone-de-la-régie-arrière-caméra-portée-pour-les-plans-de-coupe-"
                                            "du-chœur-et-de-l'orgue-tribune");
    const SourcePtr phone = f.studio->addSource(SourceType::remoteCamera, QJsonObject{{"mirror", false}}, longName);
    ASSERT_TRUE(phone);
    auto* editor = openScene(f.sceneNamed("Camera"));
    editor->addLayer();
    drainEvents();
    auto* sheet = window.findChild<ChoiceSheet*>();
    ASSERT_TRUE(sheet);
    QWidget* row = sheet->findChild<QWidget*>("addLayer:" + phone->id);
    ASSERT_TRUE(row);
    // The rows fit the sheet: nothing to scroll to sideways.
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // The scroll bar alone could hide an overflow, so the row's right edge is measured against the
    // viewport too.
    EXPECT_LE(row->geometry().right(), scroll->viewport()->width());
    // The name is cut with "…" to its row, and whole on hover.
    auto* title = row->findChild<ui::ClampedLabel*>("sheetRowTitle");
    ASSERT_TRUE(title);
    const QStringList shown = title->shownLines(title->contentsRect().width());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(QChar(0x2026))) << shown[0].toStdString();
    // With the closing "…" taken off, the shown text must be the plain beginning of the name, with
    // nothing dropped in the middle.
    EXPECT_TRUE(longName.startsWith(shown[0].chopped(1)));
    EXPECT_EQ(title->text(), longName);
    sheet->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Dismissing the first sheet leads on to the one for adding a source, so that one is dismissed
    // as well and no sheet is left open.
    if (auto* next = window.findChild<ChoiceSheet*>()) next->reject();
}

TEST_F(SourcesScenesScreens, TheTwentyFifthLayerSaysItIsNotDrawn) {
    const ScenePtr scene = f.sceneNamed("Camera");
    auto* editor = openScene(scene);
    // One source may stand in a scene many times, so a single colour card is enough to fill it.
    const SourcePtr card = f.studio->addSource(SourceType::color, newSourceConfig(SourceType::color));
    while (scene->layers.size() < 24) editor->appendLayerFor(card);
    // The 24th layer is still drawn, so reaching the limit must not raise the notice; only going
    // past it does.
    EXPECT_NE(notices->text(), "Not drawn: a scene shows at most 24 layers");
    editor->appendLayerFor(card);
    EXPECT_EQ(notices->text(), "Not drawn: a scene shows at most 24 layers");
    f.settle();
    drainEvents();
    // Rows are numbered from 0, so "layer:24" is the 25th layer. It has its row like the others,
    // with a mark that it is not drawn.
    EXPECT_TRUE(editor->findChild<QWidget*>("layer:24")->findChild<QLabel*>("layerNotDrawn"));
    auto* error = editor->findChild<QLabel*>("sceneError");
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), QStringLiteral("Only the first 24 layers of this scene are shown"));
}

}  // namespace
