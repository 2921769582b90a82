/*
 * Drives takes and previews through the engine and checks three results: the calls recorded by the
 * fake core, the programme and preview ids in the studio, and the titles posted to a fake panel. A
 * take is followed by settle() where the test depends on the mirroring that comes after it.
 * Recorded calls pile up, so tests clear them just before the step they measure. The title tests
 * build on the same fixture, add a signed-in account and set the broadcast state directly in the
 * engine's context.
 */
#include "services/engine/programme_control.h"

#include "engine_fixture.h"
#include "support/fake_panel_server.h"

#include <QJsonDocument>

namespace {

TEST(ProgrammeTransition, SettingChoosesTheTransitionAndACutLastsNothing) {
    // Settings outside the range are clamped to the nearest end: 9 becomes slide and -3 becomes
    // cut. A cut reports 0 ms although 400 is passed in, so the duration setting has no effect on
    // it.
    const struct {
        int setting;
        Transition transition;
        int durationMs;
    } table[] = {
        {0, Transition::cut, 0},
        {1, Transition::crossfade, 400},
        {2, Transition::fadeThroughBlack, 400},
        {3, Transition::wipe, 400},
        {4, Transition::slide, 400},
        {9, Transition::slide, 400},
        {-3, Transition::cut, 0},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ProgrammeControl::transitionFor(row.setting, 400), (TakeTransition{row.transition, row.durationMs}))
            << row.setting;
    }
}

class ProgrammeControlTest : public ::testing::Test {
protected:
    // The secure values go into the fixture at construction, so a derived class can have an
    // account in place before SetUp starts the engine.
    explicit ProgrammeControlTest(const QMap<QString, QString>& secure = {}) : f(nullptr, secure) {}

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running against an engine that did not
        // start.
        ASSERT_TRUE(f.start());
        f.settle();
    }

    EngineFixture f;
};

TEST_F(ProgrammeControlTest, TakeRunsTheTransitionOnceAndTheMirroringDoesNotCutAgain) {
    f.settings.update([](AppSettings& s) {
        s.transition = 2;
        s.transitionMs = 750;
    });
    const ScenePtr camera = f.sceneNamed("Camera");
    const int n = f.sceneSlot(camera);
    int staged = 0;
    f.engine->programme().promoteStaged = [&] { ++staged; };
    f.core.clearCalls();
    f.engine->take(camera);
    f.settle();
    // Comparing the whole list also catches a second programSet: the take changes the studio's
    // programme, and the mirroring that follows must not answer that with a cut of its own.
    EXPECT_EQ(f.core.callsOf({"programSet"}), QStringList{QStringLiteral("programSet %1 fadeThroughBlack 750").arg(n)});
    EXPECT_EQ(f.studio->program(), camera->id);
    EXPECT_EQ(f.core.callsOf({"cameraStart"}).size(), 1);  // the programme's camera
    EXPECT_EQ(staged, 1);

    // The same scene again still runs the transition (the core treats it as a cut).
    f.core.clearCalls();
    f.engine->take(camera);
    EXPECT_EQ(f.core.callsOf({"programSet"}), QStringList{QStringLiteral("programSet %1 fadeThroughBlack 750").arg(n)});
}

TEST_F(ProgrammeControlTest, ASceneTheCoreDoesNotHoldIsNotTaken) {
    // This scene is never added to the studio, so the core has no slot for it. The null scene
    // below must be ignored in the same way.
    const auto stray = std::make_shared<SceneDef>("stray", "Stray");
    const auto before = f.studio->program();
    f.core.clearCalls();
    f.engine->take(stray);
    f.engine->take(nullptr);
    EXPECT_EQ(f.core.countOf("programSet"), 0);
    EXPECT_EQ(f.studio->program(), before);
}

TEST_F(ProgrammeControlTest, TakePreviewSwapsPreviewAndProgramme) {
    const ScenePtr soon = f.sceneNamed("Starting soon");
    const ScenePtr screen = f.sceneNamed("Screen");
    f.engine->preview(screen);
    f.settle();
    EXPECT_EQ(f.core.callsOf({"previewSet"}).last(), QStringLiteral("previewSet %1").arg(f.sceneSlot(screen)));

    f.engine->takePreview();
    f.settle();
    EXPECT_EQ(f.studio->program(), screen->id);
    // The seeded programme, "Starting soon", moves into the preview as "Screen" leaves it.
    EXPECT_EQ(f.studio->preview(), soon->id);
    EXPECT_EQ(f.core.callsOf({"previewSet"}).last(), QStringLiteral("previewSet %1").arg(f.sceneSlot(soon)));

    // Without a preview scene nothing happens.
    f.engine->preview(nullptr);
    f.core.clearCalls();
    f.engine->takePreview();
    EXPECT_EQ(f.core.countOf("programSet"), 0);
    EXPECT_EQ(f.studio->program(), screen->id);
}

TEST_F(ProgrammeControlTest, APreviewSceneStillBeingMirroredIsTakenOnceTheCoreHoldsIt) {
    const ScenePtr before = f.studio->programScene();
    // A holding slide is drawn off the interface thread, so its new scene waits for the drawing.
    const SourcePtr slide = f.studio->addSource(SourceType::holding, {{"title", "Welcome"}}, QStringLiteral("Slide"));
    const ScenePtr fresh = f.studio->addScene(QStringLiteral("Fresh"), {LayerDef{slide->id}});
    f.engine->preview(fresh);
    // Guards the premise of the test: if the scene already had a slot, the checks below would pass
    // without any waiting being exercised.
    ASSERT_FALSE(f.engine->sceneSlotOf(fresh->id)) << "the scene reached the core at once; nothing to wait for";
    f.engine->takePreview();
    EXPECT_EQ(f.studio->preview(), fresh->id) << "the waiting scene left the preview without being taken";
    EXPECT_EQ(f.studio->program(), before->id);

    f.settle();
    EXPECT_EQ(f.studio->program(), fresh->id);
    EXPECT_EQ(f.studio->preview(), before->id);
    // Fatal when empty, because last() needs at least one element.
    ASSERT_FALSE(f.core.callsOf({"programSet"}).isEmpty());
    // The space after the slot number keeps slot 1 from matching slot 12; the transition that
    // follows is left open.
    EXPECT_TRUE(f.core.callsOf({"programSet"}).last().startsWith(QStringLiteral("programSet %1 ").arg(f.sceneSlot(fresh))));
}

// Titles go to a fake panel the account is signed in to.
class ProgrammeTitleTest : public ProgrammeControlTest {
protected:
    ProgrammeTitleTest()
        : ProgrammeControlTest({{"token", "tok"}, {"base_url", panelBase()}, {"user", R"({"id":5,"name":"Ann"})"}}) {}

    // Static because it is called while the base class is still being constructed, before this
    // object's own members exist.
    static QString panelBase() { return panel().base(); }
    // The server is created on first use and outlives the single test, so requests can be left
    // over; the test clears them before its first take.
    static FakePanelServer& panel() {
        static FakePanelServer server;
        return server;
    }

    // Writes the state straight into the context, so no broadcast is really started.
    void goLive(const Channel& channel, BroadcastState state = BroadcastState::live) {
        f.engine->context().broadcast.liveChannel = channel;
        f.engine->context().broadcast.state = state;
    }
    static Channel panelChannel() {
        Channel c;
        c.id = 7;
        c.name = "Main";
        return c;
    }
    // The titles the panel received since the last call.
    QStringList titles() {
        QStringList list;
        // Waits for the expected requests, or a moment to see that none arrives.
        QDeadlineTimer deadline(expected_ > 0 ? 5000 : 300);
        // With requests expected, the loop ends as soon as enough have arrived, or after 5 s. With
        // none expected it runs the full 300 ms, so a late request still shows up in the list.
        while (!deadline.hasExpired() && (expected_ == 0 || panel().requests().size() < expected_))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const FakeRequest& r : panel().requests()) {
            EXPECT_EQ(r.path, "/api/app/channels/7/now-playing");
            list.append(QJsonDocument::fromJson(r.body).object().value("title").toString());
        }
        panel().clearRequests();
        return list;
    }

    // Set this before calling titles(); it keeps its value between calls, so the second take below
    // still expects one request.
    int expected_ = 0;
};

TEST_F(ProgrammeTitleTest, TakesSendTheProgrammeOrDeckTitleOnlyWhileLiveOnAPanelChannel) {
    const ScenePtr camera = f.sceneNamed("Camera");
    panel().clearRequests();

    goLive(panelChannel());
    expected_ = 1;
    f.engine->take(camera);
    EXPECT_EQ(titles(), QStringList{"Camera"});

    // While the deck has a current item, its title is sent in place of the scene's name.
    auto item = std::make_shared<MediaItem>();
    item->title = "Opening hymn";
    f.engine->context().deck.currentItem = item;
    f.engine->take(camera);
    EXPECT_EQ(titles(), QStringList{"Opening hymn"});
    f.engine->context().deck.currentItem.reset();

    const struct {
        const char* what;
        // The rows run in order and build on each other: the second switches titles off and the
        // third switches them on again, so that there the manual destination alone is what keeps
        // the panel silent.
        std::function<void()> arrange;
    } silent[] = {
        {"still connecting", [&] { goLive(panelChannel(), BroadcastState::connecting); }},
        {"titles switched off", [&] { goLive(panelChannel()); f.settings.update([](AppSettings& s) { s.sendTitles = false; }); }},
        {"the manual destination",
         [&] { f.settings.update([](AppSettings& s) { s.sendTitles = true; }); goLive(Channel::makeManual("", StreamTarget{"rtmp://h/app", "k"})); }},
        {"not live at all", [&] { f.engine->context().broadcast = BroadcastStatus{}; }},
    };
    for (const auto& row : silent) {
        row.arrange();
        expected_ = 0;
        f.engine->take(camera);
        EXPECT_EQ(titles(), QStringList{}) << row.what;
    }
}

}  // namespace
