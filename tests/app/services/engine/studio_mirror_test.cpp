/*
 * Changes the studio's sources, scenes and settings and checks how the mirroring carries them over
 * to a fake core that records each call as a line of text. The usual path is an edit, then
 * settle() until the mirroring is done, then a look at the recorded calls, the slots and the error
 * texts. Slots are the core's numbers for sources and scenes; scene -2 is the overlay scene and
 * preview -1 means no preview. Picture pushes, limits, overlapping runs, capture starts and
 * refusals, the shared media deck and the ticker layout are covered in turn.
 */
#include "services/engine/studio_mirror.h"

#include "engine_fixture.h"
#include "services/engine/capture_checks.h"

#include <QImage>

namespace {

class StudioMirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f.start());
        f.settle();
    }

    StudioMirror& mirror() { return f.engine->mirror(); }
    // callsOf matches on the leading words of a line, so the byte count and size after the slot
    // need not be given.
    int pushesTo(int slot) const { return int(f.core.callsOf({QStringLiteral("sourcePushRgba %1").arg(slot)}).size()); }
    int allPushes() const { return f.core.countOf(QStringLiteral("sourcePushRgba")); }
    // Index of the first recorded call equal to `line`, -1 when none.
    int indexOf(const QString& line) const { return int(f.core.calls().indexOf(line)); }

    // The file type follows from the suffix of the name. The check is non-fatal because a fatal
    // one cannot be used in a function that returns a value.
    QString writeImage(const QString& name, QColor colour, int w = 64, int h = 32) {
        QImage image(w, h, QImage::Format_RGBA8888);
        image.fill(colour);
        const QString path = f.dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // A studio change that rebuilds scenes but changes no source.
    void renameFirstScene(const QString& name) {
        f.studio->editSource(f.studio->scenes().first(), [&](SceneDef& s) { s.setName(name); });
        f.settle();
    }

    EngineFixture f;
};

TEST_F(StudioMirrorTest, EverySourceGetsANativeSourceOfItsKind) {
    const struct {
        SourceType type;
        const char* kind;
    } table[] = {
        {SourceType::camera, "camera"},     {SourceType::screen, "screen"},   {SourceType::mediaDeck, "media"},
        {SourceType::image, "overlay"},     {SourceType::color, "color"},     {SourceType::holding, "overlay"},
        {SourceType::lowerThird, "overlay"}, {SourceType::ticker, "overlay"}, {SourceType::clock, "overlay"},
        {SourceType::logo, "overlay"},      {SourceType::presenter, "overlay"}, {SourceType::remoteCamera, "camera"},
    };
    for (const auto& row : table) {
        f.core.clearCalls();
        // The type's number in the name makes the names differ, and the exact comparison below
        // shows that adding one source creates one native source, not more.
        const SourcePtr s = f.studio->addSource(row.type, {}, QStringLiteral("N%1").arg(int(row.type)));
        f.settle();
        EXPECT_EQ(f.core.callsOf({"sourceCreate"}),
                  QStringList{QStringLiteral("sourceCreate %1 %2").arg(row.kind, s->name())})
            << sourceTypeName(row.type).toStdString();
        EXPECT_GE(f.slot(s), 0);
    }
}

TEST_F(StudioMirrorTest, InitMirrorsTheSeededStudioAndCutsToItsProgramme) {
    EXPECT_EQ(f.core.liveSources().size(), size_t(f.studio->sources().size()));
    EXPECT_EQ(f.core.liveScenes().size(), size_t(f.studio->scenes().size()));
    const ScenePtr programme = f.studio->programScene();
    ASSERT_TRUE(programme);
    // The first programme is set with a cut of 0 ms, whatever transition later takes use.
    EXPECT_EQ(f.core.callsOf({"programSet"}), QStringList{QStringLiteral("programSet %1 cut 0").arg(f.sceneSlot(programme))});
    EXPECT_EQ(f.core.callsOf({"previewSet"}).last(), QStringLiteral("previewSet -1"));
    // Both holding screens are drawn and pushed at the canvas size, with straight alpha.
    for (const char* name : {"Starting soon", "Be right back"}) {
        const int slot = f.slot(f.sourceNamed(name));
        // One push per screen, with four bytes per pixel: 1280 * 720 * 4 = 3686400.
        EXPECT_EQ(f.core.callsOf({QStringLiteral("sourcePushRgba %1").arg(slot)}),
                  QStringList{QStringLiteral("sourcePushRgba %1 %2B 1280 720").arg(slot).arg(1280 * 720 * 4)});
    }
    // The logo is visible on the overlay scene (it has no picture yet, so it counts as square).
    const int logo = f.slot(f.sourceNamed("Logo"));
    EXPECT_EQ(f.core.callsOf({QStringLiteral("sceneAddLayer -2 %1").arg(logo)}).size(), 1);
}

TEST_F(StudioMirrorTest, ConfigurationsArePushedAgainOnlyWhenTheirKeyChanged) {
    const SourcePtr soon = f.sourceNamed("Starting soon");
    const SourcePtr back = f.sourceNamed("Be right back");
    const int soonSlot = f.slot(soon);
    const int backSlot = f.slot(back);
    // The order of the rows matters: the third repeats the title set by the second, so its zero
    // pushes show that an unchanged configuration is recognised, and the last changes the canvas
    // for both screens at once.
    const struct {
        const char* what;
        std::function<void()> change;
        int soonPushes;
        int backPushes;
    } table[] = {
        {"a renamed scene pushes nothing", [&] { renameFirstScene("Renamed"); }, 0, 0},
        {"a changed holding title pushes that screen only",
         [&] { f.studio->editSource(soon, [](SourceDef& s) { s.config["title"] = "Soon!"; }); }, 1, 0},
        {"the same configuration again pushes nothing",
         [&] { f.studio->editSource(soon, [](SourceDef& s) { s.config["title"] = "Soon!"; }); }, 0, 0},
        {"a new canvas size redraws every drawn source",
         [&] { f.settings.update([](AppSettings& s) { s.preset = 0; }); }, 1, 1},
    };
    for (const auto& row : table) {
        f.core.clearCalls();
        row.change();
        f.settle();
        EXPECT_EQ(pushesTo(soonSlot), row.soonPushes) << row.what;
        EXPECT_EQ(pushesTo(backSlot), row.backPushes) << row.what;
        // Scenes are rebuilt at each mirroring, even when no picture is pushed. The extra one in
        // the count is the overlay scene.
        EXPECT_EQ(f.core.countOf("sceneClear"), f.studio->scenes().size() + 1) << row.what;  // every scene and -2
    }
    // Shows that the redraw used the new canvas size rather than sending the old 1280 by 720
    // picture again.
    EXPECT_EQ(f.core.callsOf({QStringLiteral("sourcePushRgba %1").arg(backSlot)}).last(),
              QStringLiteral("sourcePushRgba %1 %2B 1920 1080").arg(backSlot).arg(1920 * 1080 * 4));
}

TEST_F(StudioMirrorTest, AnImageThatDidNotDecodeIsTriedAgainAtTheNextMirroring) {
    // Nothing exists at this path yet, so the first mirroring fails to open it and pushes nothing.
    const QString path = f.dir.filePath("later.png");
    const SourcePtr image = f.studio->addSource(SourceType::image, {{"path", path}}, QStringLiteral("Later"));
    f.settle();
    EXPECT_EQ(f.engine->sourceErrors().value(image->id), QStringLiteral("Could not open the image"));
    EXPECT_EQ(pushesTo(f.slot(image)), 0);

    writeImage("later.png", Qt::red);
    // The source itself is not edited. An unrelated change starts the next mirroring, which tries
    // the image again because a failed one does not count as pushed; success also clears the
    // error.
    renameFirstScene("Anything");
    EXPECT_EQ(pushesTo(f.slot(image)), 1);
    EXPECT_FALSE(f.engine->sourceErrors().contains(image->id));
}

TEST_F(StudioMirrorTest, TranslucentPicturesArePushedWithStraightAlpha) {
    // With premultiplied alpha the red of 200 would arrive as about 200 * 128 / 255 = 100, so the
    // checks below tell the two forms apart. The tolerance of 2 leaves room for rounding.
    const QString path = writeImage("half.png", QColor(200, 100, 50, 128));
    const SourcePtr image = f.studio->addSource(SourceType::image, {{"path", path}}, QStringLiteral("Half"));
    f.settle();
    const QByteArray pixels = f.core.pushedPixels(f.slot(image));
    // Fatal, because the bytes are indexed next: 64 * 32 * 4 = 8192 of them.
    ASSERT_EQ(pixels.size(), 64 * 32 * 4);
    EXPECT_NEAR(quint8(pixels[0]), 200, 2);
    EXPECT_NEAR(quint8(pixels[1]), 100, 2);
    EXPECT_NEAR(quint8(pixels[2]), 50, 2);
    EXPECT_EQ(quint8(pixels[3]), 128);
}

TEST_F(StudioMirrorTest, ScenesAreRebuiltLayerByLayerWithFitClampedAndUnmirroredSourcesLeftOut) {
    // 0xFF336699 does not fit a signed 32-bit int, so the cast stores it in JSON as a positive
    // 64-bit number.
    const SourcePtr card = f.studio->addSource(SourceType::color, {{"argb", qint64(0xFF336699)}}, QStringLiteral("Card"));
    // After the rectangle and the opacity of 0.5 comes fit 7, which is past the last value and is
    // clamped to cover; the -1 below is clamped to stretch. The layer is hidden, yet it is still
    // added and then switched invisible.
    LayerDef cover{card->id, 0.1, 0.2, 0.3, 0.4, 0.5, 7, false, 0.25, 0.1, 0, 0, 0.05};
    LayerDef stretch{card->id};
    stretch.fit = -1;
    LayerDef ghost{QStringLiteral("no-such-source")};
    const ScenePtr scene = f.studio->addScene(QStringLiteral("Fits"), {cover, ghost, stretch});
    f.settle();
    const int n = f.sceneSlot(scene);
    const int s = f.slot(card);
    ASSERT_GE(n, 0);
    // The exact order counts: clear, background, then each layer followed by its properties. The
    // unknown source produces no call and uses up no index, so the stretch layer is layer 1 and
    // not 2. Radius and crop are sent for the first layer alone, as the second leaves them at
    // their defaults.
    EXPECT_EQ(f.core.callsOf({QStringLiteral("sceneClear %1").arg(n), QStringLiteral("sceneSetBackground %1").arg(n),
                              QStringLiteral("sceneAddLayer %1").arg(n), QStringLiteral("layerSetVisible %1").arg(n),
                              QStringLiteral("layerSetRadius %1").arg(n), QStringLiteral("layerSetCrop %1").arg(n)}),
              (QStringList{QStringLiteral("sceneClear %1").arg(n), QStringLiteral("sceneSetBackground %1 0xFF000000").arg(n),
                           QStringLiteral("sceneAddLayer %1 %2 cover 0.1 0.2 0.3 0.4 0.5").arg(n).arg(s),
                           QStringLiteral("layerSetVisible %1 0 0").arg(n), QStringLiteral("layerSetRadius %1 0 0.25").arg(n),
                           QStringLiteral("layerSetCrop %1 0 0.1 0 0 0.05").arg(n),
                           QStringLiteral("sceneAddLayer %1 %2 stretch 0 0 1 1 1").arg(n).arg(s),
                           QStringLiteral("layerSetVisible %1 1 1").arg(n)}));
    EXPECT_EQ(f.core.callsOf({QStringLiteral("sourceSetColor %1").arg(s)}),
              QStringList{QStringLiteral("sourceSetColor %1 0xFF336699").arg(s)});
}

TEST_F(StudioMirrorTest, RemovingARunningCaptureStopsItBeforeItsNativeSourceIsDestroyed) {
    for (const char* name : {"Camera", "Screen"}) {
        const SourcePtr source = f.sourceNamed(name);
        // Read before the removal, because afterwards the source no longer has a slot to look up.
        const int slot = f.slot(source);
        ASSERT_TRUE(waitFor(f.engine->startSource(source)));
        ASSERT_TRUE(f.engine->isSourceRunning(source)) << name;
        f.core.clearCalls();
        f.studio->removeSource(source);
        f.settle();
        const QString stop = QStringLiteral("%1 %2").arg(source->type == SourceType::camera ? "cameraStop" : "screenStop").arg(slot);
        const int stopAt = indexOf(stop);
        const int destroyAt = indexOf(QStringLiteral("sourceDestroy %1").arg(slot));
        // indexOf gives -1 for a missing call, and any destroy would come after -1, so the order
        // check below would prove nothing without this one.
        EXPECT_GE(stopAt, 0) << name;
        EXPECT_GT(destroyAt, stopAt) << name;
        EXPECT_FALSE(f.engine->slotOf(source->id)) << name;
    }
}

TEST_F(StudioMirrorTest, SourcesScenesAndLayersBeyondTheNativeTablesAreReportedNotDropped) {
    // Enough cards to fill the native table, and one more.
    QList<SourcePtr> cards;
    // The loop runs one step past the free slots: with 8 sources already in the studio, 24 are
    // free and 25 cards are added. The last card is the one that finds no slot.
    const int free = StudioMirror::kMaxSources - int(f.studio->sources().size());
    for (int i = 0; i <= free; ++i) cards.append(f.studio->addSource(SourceType::color, {}, QStringLiteral("C%1").arg(i)));
    f.settle();
    const SourcePtr extra = cards.last();
    EXPECT_FALSE(f.engine->slotOf(extra->id));
    EXPECT_EQ(f.engine->sourceErrors().value(extra->id), QStringLiteral("Not shown: the studio can show at most 32 sources"));
    EXPECT_EQ(f.diagnostics.lines().filter("not mirrored: every native source is taken").size(), 1);

    // A freed native source goes to it at the next mirroring.
    f.studio->removeSource(cards.first());
    // The extra card was not edited. Being still in the studio is enough for the next mirroring to
    // find it the freed slot and drop its error.
    f.settle();
    EXPECT_TRUE(f.engine->slotOf(extra->id));
    EXPECT_FALSE(f.engine->sourceErrors().contains(extra->id));

    // 25 layers: the 25th is reported on the scene.
    QList<LayerDef> layers;
    // Starts at index 1 because the first card was removed above. The index wraps after 20 cards,
    // so layer 20 shows cards[1] again; a source may appear on several layers of one scene.
    for (int i = 0; i < 25; ++i) layers.append(LayerDef{cards[1 + i % 20]->id});
    const ScenePtr crowded = f.studio->addScene(QStringLiteral("Crowded"), layers);
    f.settle();
    EXPECT_EQ(f.engine->sceneErrors().value(crowded->id), QStringLiteral("Only the first 24 layers of this scene are shown"));
    // One line in the diagnostics, so the report is not repeated for the same scene.
    EXPECT_EQ(f.diagnostics.lines().filter("shows only its first 24 layers").size(), 1);

    // Scenes up to the native table, and one more.
    ScenePtr last;
    // Counted after the crowded scene was added, so that scene takes up one of the native slots
    // too.
    const int freeScenes = StudioMirror::kMaxScenes - int(f.studio->scenes().size());
    for (int i = 0; i <= freeScenes; ++i) last = f.studio->addScene(QStringLiteral("S%1").arg(i));
    f.settle();
    EXPECT_FALSE(f.engine->sceneSlotOf(last->id));
    EXPECT_EQ(f.engine->sceneErrors().value(last->id), QStringLiteral("Not shown: the studio can show at most 32 scenes"));
    EXPECT_EQ(f.diagnostics.lines().filter("not mirrored: every native scene is taken").size(), 1);
}

TEST_F(StudioMirrorTest, OneMirroringRunsAtATimeAndChangesDuringItRunItOnceMore) {
    const SourcePtr soon = f.sourceNamed("Starting soon");
    // Serves as a counter of runs: each run clears this scene once.
    const int firstScene = f.sceneSlot(f.studio->scenes().first());
    f.core.clearCalls();
    // The drawing keeps the first mirroring waiting; two more changes arrive meanwhile.
    f.studio->editSource(soon, [](SourceDef& s) { s.config["title"] = "One"; });
    // The edit starts a mirroring by itself, and the drawing of the title keeps it unfinished
    // here. If it had already ended, the next two changes would each get a run of their own and
    // the test would miss its point.
    ASSERT_TRUE(mirror().isSyncing());
    QFuture<void> second = mirror().sync();
    f.studio->editSource(f.studio->scenes().first(), [](SceneDef& s) { s.setName("Two"); });
    // The future handed out during a running mirroring still completes, although no separate run
    // is made for it.
    ASSERT_TRUE(waitFor(second));
    f.settle();
    EXPECT_EQ(f.core.countOf(QStringLiteral("sceneClear %1").arg(firstScene)), 2);  // the run and one rerun
    // The rerun finds the title already pushed, so the picture is sent once over both runs.
    EXPECT_EQ(pushesTo(f.slot(soon)), 1);
}

TEST_F(StudioMirrorTest, APictureForASourceThatLostItsNativeSourceIsDropped) {
    const SourcePtr soon = f.sourceNamed("Starting soon");
    const int slot = f.slot(soon);
    // Two by two pixels at four bytes each gives the 16 bytes.
    const RgbaImage picture{2, 2, QByteArray(16, '\x7f')};
    f.core.clearCalls();
    // A drawing started for another native source than the one the source has now.
    EXPECT_FALSE(mirror().pushPicture(soon->id, slot + 1, picture));
    f.studio->removeSource(soon);
    f.settle();
    // The slot was right until the source was removed, so a drawing that finishes late must not
    // reach whatever uses that slot next.
    EXPECT_FALSE(mirror().pushPicture(soon->id, slot, picture));
    EXPECT_EQ(f.core.countOf("sourcePushRgba"), 0);
}

TEST_F(StudioMirrorTest, CamerasOnVisibleProgrammeOrPreviewLayersStartByThemselves) {
    const SourcePtr camera = f.sourceNamed("Camera");
    const SourcePtr screen = f.sourceNamed("Screen");
    LayerDef hidden{camera->id};
    hidden.visible = false;
    const struct {
        const char* what;
        QList<LayerDef> previewLayers;
        bool onProgramme;
        int cameraStarts;
    } table[] = {
        {"a camera on a visible preview layer", {LayerDef{camera->id}}, false, 1},
        {"the same camera on a hidden layer", {hidden}, false, 0},
        {"a screen source never starts by itself", {LayerDef{screen->id}}, false, 0},
        {"a camera on the programme scene", {LayerDef{camera->id}}, true, 1},
    };
    for (const auto& row : table) {
        // The scene is added before the calls are cleared, so the counts cover just the step that
        // puts it on the programme or the preview.
        const ScenePtr scene = f.studio->addScene(row.what, row.previewLayers);
        f.settle();
        // Rows that start the camera would leave it running for the next one, where no new start
        // would be recorded.
        f.engine->stopSource(camera);
        f.core.clearCalls();
        if (row.onProgramme) {
            f.engine->take(scene);
        } else {
            f.engine->preview(scene);
        }
        f.settle();
        EXPECT_EQ(f.core.countOf("cameraStart"), row.cameraStarts) << row.what;
        EXPECT_EQ(f.core.countOf("screenStart"), 0) << row.what;
        f.engine->preview(nullptr);
        // Goes back to a scene without the camera, so that the next row does not begin with it on
        // the programme.
        f.studio->setProgram(f.sceneNamed("Starting soon"));
        f.settle();
    }
}

TEST_F(StudioMirrorTest, CameraFailuresCarryTheCoreTextOrAPlainOne) {
    const SourcePtr camera = f.sourceNamed("Camera");
    f.core.cameraStartAnswer = false;
    // The empty text stands for a core that gives no reason; the engine then supplies its own
    // wording. The same text reaches the caller through the future and the interface through
    // sourceErrors.
    for (const QString& coreText : {QStringLiteral("device busy"), QString()}) {
        f.core.captureErrorAnswer = coreText;
        QFuture<std::optional<QString>> started = f.engine->startSource(camera);
        ASSERT_TRUE(waitFor(started));
        const QString expected = coreText.isEmpty() ? QStringLiteral("Camera could not start") : coreText;
        EXPECT_EQ(started.result(), expected);
        EXPECT_EQ(f.engine->sourceErrors().value(camera->id), expected);
    }
    f.core.cameraStartAnswer = true;
    // A successful start removes the error left by the failed ones.
    ASSERT_TRUE(waitFor(f.engine->startSource(camera)));
    EXPECT_FALSE(f.engine->sourceErrors().contains(camera->id));

    f.core.screenStartAnswer = false;
    QFuture<std::optional<QString>> screen = f.engine->startSource(f.sourceNamed("Screen"));
    ASSERT_TRUE(waitFor(screen));
    EXPECT_EQ(screen.result(), QStringLiteral("Screen capture could not start"));

    // Never added to the studio, so it has no slot and the start is answered with a text instead
    // of reaching the core.
    const SourcePtr unmirrored = std::make_shared<SourceDef>("nope", "Nope", SourceType::camera);
    QFuture<std::optional<QString>> notReady = f.engine->startSource(unmirrored);
    ASSERT_TRUE(waitFor(notReady));
    EXPECT_EQ(notReady.result(), QStringLiteral("Source not ready"));
}

TEST_F(StudioMirrorTest, SwitchCameraMovesToTheNextConnectedCamera) {
    const SourcePtr camera = f.sourceNamed("Camera");
    f.core.cameraNames = {"A"};
    ASSERT_TRUE(waitFor(f.engine->switchCamera(camera)));
    // The default of -1 shows that no device index was written to the configuration at all.
    EXPECT_EQ(camera->get<int>("deviceIndex", -1), -1);  // one camera: nothing changes

    f.core.cameraNames = {"A", "B", "C"};
    // Index 2 is the last of three cameras, so the switch has to wrap around: (2 + 1) % 3 = 0.
    f.studio->editSource(camera, [](SourceDef& s) { s.config["deviceIndex"] = 2; });
    f.settle();
    f.core.clearCalls();
    ASSERT_TRUE(waitFor(f.engine->switchCamera(camera)));
    f.settle();
    EXPECT_EQ(camera->get<int>("deviceIndex", -1), 0);
    // The new index alone is not enough; the camera must also be started again on device 0, in the
    // same slot.
    EXPECT_EQ(f.core.callsOf({"cameraStart"}).last(),
              QStringLiteral("cameraStart %1 0 1280 720 30").arg(f.slot(camera)));
}

TEST_F(StudioMirrorTest, APhoneCameraRunsWhilePicturesArriveWithinFiveSeconds) {
    const SourcePtr phone = f.studio->addSource(SourceType::remoteCamera, {}, QStringLiteral("Phone"));
    f.settle();
    EXPECT_FALSE(f.engine->isSourceRunning(phone));
    f.engine->markRemoteCameraFrame(phone->id);
    EXPECT_TRUE(f.engine->isSourceRunning(phone));
    // The fixture's clock is moved by hand, so the limit can be tested to the millisecond: 4999 ms
    // after the picture the phone still counts as running, at 5000 ms it does not.
    f.clock.advance(4999);
    EXPECT_TRUE(f.engine->isSourceRunning(phone));
    f.clock.advance(1);
    EXPECT_FALSE(f.engine->isSourceRunning(phone));
}

TEST_F(StudioMirrorTest, RemovingTheDeckSourceFreesTheDeckForTheNextOne) {
    const SourcePtr deck = f.sourceNamed("Media deck");
    EXPECT_EQ(mirror().deckSource(), deck->id);
    f.studio->removeSource(deck);
    f.settle();
    // The deck must be released on removal; otherwise the source added below would find it still
    // taken.
    EXPECT_FALSE(mirror().deckSource());
    EXPECT_FALSE(f.engine->deckSlot());
    const SourcePtr next = f.studio->addSource(SourceType::mediaDeck, {}, QStringLiteral("Deck 2"));
    f.settle();
    EXPECT_EQ(mirror().deckSource(), next->id);
    EXPECT_EQ(f.engine->deckSlot(), f.engine->slotOf(next->id));
}

TEST_F(StudioMirrorTest, EveryVideoFileSourceShowsTheMediaDeck) {
    const SourcePtr deck = f.sourceNamed("Media deck");
    const SourcePtr second = f.studio->addSource(SourceType::mediaDeck, {}, QStringLiteral("Second deck"));
    const SourcePtr card = f.studio->addSource(SourceType::color, {}, QStringLiteral("Card"));
    f.settle();
    ASSERT_GE(f.slot(second), 0);
    ASSERT_NE(f.slot(second), f.slot(deck));
    // The second deck has a native source of its own, but its picture comes from the slot of the
    // first. Other types, such as the colour card, use their own slot.
    EXPECT_EQ(f.engine->pictureSlotOf(second->id), f.engine->deckSlot());
    EXPECT_EQ(f.engine->pictureSlotOf(card->id), f.engine->slotOf(card->id));

    f.core.clearCalls();
    const ScenePtr scene = f.studio->addScene(QStringLiteral("Second"), {LayerDef{second->id}});
    f.settle();
    const QStringList layers = f.core.callsOf({QStringLiteral("sceneAddLayer %1").arg(f.sceneSlot(scene))});
    ASSERT_EQ(layers.size(), 1);
    // The layer has to name the first deck's slot although the scene refers to the second. The
    // closing space keeps slot 1 from matching slot 12.
    EXPECT_TRUE(layers.first().startsWith(QStringLiteral("sceneAddLayer %1 %2 ").arg(f.sceneSlot(scene)).arg(f.slot(deck))))
        << layers.first().toStdString();
}

TEST_F(StudioMirrorTest, AVisibleTickerMovesLowerThirdsUpAndItsStripIsCropped) {
    MirrorHooks& hooks = mirror().hooks();
    // Replaces the hook with a fixed heading of 128 px, which is 128 / 1280 = 0.1 of the canvas
    // width. The ticker therefore starts at 0.1 and is 0.9 wide.
    hooks.tickerHead = [](const QString&) { return std::optional<TickerHead>(TickerHead{-1, 128}); };
    const SourcePtr lower = f.sourceNamed("Lower third");
    const SourcePtr ticker = f.sourceNamed("Ticker");
    // Pictures as the graphics would push them.
    ASSERT_TRUE(mirror().pushPicture(ticker->id, f.slot(ticker), RgbaImage{2304, 54, QByteArray(2304 * 54 * 4, '\0')}));
    f.core.clearCalls();
    f.studio->editSource(lower, [](SourceDef& s) { s.config["visible"] = true; });
    f.studio->editSource(ticker, [](SourceDef& s) { s.config["visible"] = true; });
    f.settle();
    const QStringList layers = f.core.callsOf({QStringLiteral("sceneAddLayer -2")});
    // The last match is taken because the two edits can lead to more than one rebuild of the
    // overlay scene. The y value is 0.78 - 0.075 = 0.705.
    EXPECT_EQ(layers.filter(QStringLiteral("sceneAddLayer -2 %1 ").arg(f.slot(lower))).last(),
              QStringLiteral("sceneAddLayer -2 %1 stretch 0 0.705 1 0.22 1").arg(f.slot(lower)));
    EXPECT_EQ(layers.filter(QStringLiteral("sceneAddLayer -2 %1 ").arg(f.slot(ticker))).last(),
              QStringLiteral("sceneAddLayer -2 %1 stretch 0.1 0.925 0.9 0.075 1").arg(f.slot(ticker)));
    // The strip is cropped to the 1152 px right of the 128 px heading, whatever width the
    // graphics finally drew it at (the engine's own ticker drawing replaces the picture above).
    const int stripW = f.core.sourceWidth(f.slot(ticker));
    // A strip of 1152 px or less would need no crop, and the check below would have nothing to
    // look at.
    ASSERT_GT(stripW, 1152);
    EXPECT_EQ(f.core.callsOf({"layerSetCrop -2"}).last(),
              QStringLiteral("layerSetCrop -2 %1 0 0 %2 0")
                  .arg(mirror().overlayLayers().value(ticker->id))
                  .arg(QString::number(1 - 1152.0 / stripW)));
}

}  // namespace

namespace {

// A stored window is captured only while a window with that id still has the stored title (X
// reuses ids); a region is captured only when it lies on its display. Anything else is refused
// with a text and never reaches the core.
TEST_F(StudioMirrorTest, AScreenCaptureOfAChangedWindowOrAnOffDisplayRegionIsRefused) {
    const SourcePtr screen = f.sourceNamed("Screen");
    f.core.windowsAnswer = {{0x400001, "Slides — Viewer"}, {0x400002, "Terminal"}};
    f.core.displaysAnswer = {"Display 1 (1280x720) \u2014 main", "Display 2 (800x600)"};
    struct Row {
        const char* what;
        QJsonObject config;
        std::optional<QString> refusal;
    };
    const QJsonObject window{{"mode", 1}, {"handle", 0x400001}, {"windowTitle", "Slides — Viewer"}};
    const QString windowChanged = QStringLiteral("The chosen window was closed or is now another window. Choose it again in the source editor.");
    const QString regionOutside = QStringLiteral("The region does not fit on the chosen display. Check X, Y, Width and Height.");
    // The region rows mostly use index 1, the 800x600 display. 100 + 700 = 800 and 50 + 550 = 600
    // just fit, while 100 + 701 = 801 is one pixel too wide. Without w and h the region runs to
    // the edges, so x = 798 leaves 2 px and is accepted, but y = 600 leaves none and is refused.
    const Row rows[] = {
        {"the same window with its title", window, std::nullopt},
        {"the id now holds another window", QJsonObject{{"mode", 1}, {"handle", 0x400002}, {"windowTitle", "Slides — Viewer"}},
         windowChanged},
        {"the window is gone", QJsonObject{{"mode", 1}, {"handle", 0x400009}, {"windowTitle", "Slides — Viewer"}},
         windowChanged},
        {"a handle stored without a title", QJsonObject{{"mode", 1}, {"handle", 0x400001}}, windowChanged},
        {"a region inside the display", QJsonObject{{"mode", 2}, {"index", 1}, {"x", 100}, {"y", 50}, {"w", 700}, {"h", 550}},
         std::nullopt},
        {"a region to the edges", QJsonObject{{"mode", 2}, {"index", 1}, {"x", 798}, {"y", 0}}, std::nullopt},
        {"a region wider than its display", QJsonObject{{"mode", 2}, {"index", 1}, {"x", 100}, {"w", 701}},
         regionOutside},
        {"a region starting past the edge", QJsonObject{{"mode", 2}, {"index", 1}, {"y", 600}}, regionOutside},
        {"a negative offset", QJsonObject{{"mode", 2}, {"index", 0}, {"x", -5}}, regionOutside},
        {"a whole display", QJsonObject{{"mode", 0}, {"index", 0}}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Stops a capture left running by an accepted row, so that each row's start is judged by
        // itself.
        f.engine->stopSource(screen);
        f.studio->editSource(screen, [&](SourceDef& s) { s.config = row.config; });
        f.settle();
        // Counting the difference limits the check to this start: one call when accepted, none
        // when refused.
        const int startsBefore = f.core.countOf("screenStart");
        QFuture<std::optional<QString>> started = f.engine->startSource(screen);
        ASSERT_TRUE(waitFor(started));
        EXPECT_EQ(started.result(), row.refusal) << row.what;
        EXPECT_EQ(f.core.countOf("screenStart") - startsBefore, row.refusal ? 0 : 1) << row.what;
        // value() gives an empty string when no error is stored, which matches value_or for
        // accepted rows; this also shows that an earlier refusal has been cleared.
        EXPECT_EQ(f.engine->sourceErrors().value(screen->id), row.refusal.value_or(QString())) << row.what;
        EXPECT_EQ(f.engine->isSourceRunning(screen), !row.refusal) << row.what;
    }
}

// The size is read from the parentheses, and text after them, such as the dash and "main", does
// not matter. A label without a size, or with a zero in it, gives no value rather than an empty
// size.
TEST(CaptureChecks, DisplaySizesAreReadFromTheirLabels) {
    EXPECT_EQ(capture::displaySize("Display 1 (1920x1080) \u2014 main"), QSize(1920, 1080));
    EXPECT_EQ(capture::displaySize("Display 2 (1280x1024)"), QSize(1280, 1024));
    EXPECT_EQ(capture::displaySize("Display 3"), std::nullopt);
    EXPECT_EQ(capture::displaySize("Display 3 (0x1024)"), std::nullopt);
}

}  // namespace
