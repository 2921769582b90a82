// Staging, taking and taking down presenter content over the running engine and studio library.
#include "controller_fixture.h"

#include "services/store/preference_store.h"

namespace {

using K = PresenterContentKind;
using M = PresenterMode;

// emptyStudio() leaves the scenes in place, so exactly one scene more than before must be the one
// made for the presenter. The first text has to build both sources even though it is shown only on
// the strip.
TEST_F(ControllerTest, FirstTextInAStudioWithoutDrawnSourcesCreatesPresenterSceneAndLowerThird) {
    emptyStudio();
    const int scenesBefore = int(f.studio->scenes().size());

    controller->setWriteup("Welcome", "Glad you are here");
    // The strip can be staged only after the engine has made its native source, so the checks
    // below need the engine to catch up first.
    settle();

    const QList<SourcePtr> sources = f.studio->sources();
    ASSERT_EQ(sources.size(), 2) << "no ticker";
    EXPECT_EQ(sources[0]->type, SourceType::presenter);
    EXPECT_EQ(sources[0]->name(), "Presenter");
    // Read as a 64-bit value because a colour with full alpha, such as 0xFF0A0704, is too large
    // for a signed 32-bit integer.
    EXPECT_EQ(sources[0]->get<qint64>("bgArgb", 0), 0xFF0A0704);
    EXPECT_EQ(sources[1]->type, SourceType::lowerThird);
    EXPECT_EQ(sources[1]->get<qint64>("argb", 0), 0xFFFFBF00);
    EXPECT_EQ(sources[1]->get<QString>("style", ""), "modern");

    ASSERT_EQ(f.studio->scenes().size(), scenesBefore + 1);
    const ScenePtr scene = f.studio->scenes().last();
    EXPECT_EQ(scene->name(), "Presenter");
    // The whole layer is compared, so apart from its source and fit every field must still have
    // its default.
    LayerDef full;
    full.source = sources[0]->id;
    full.fit = 1;
    ASSERT_EQ(scene->layers.size(), 1);
    EXPECT_EQ(scene->layers[0], full);
    EXPECT_EQ(controller->presenterScene()->id, scene->id);

    EXPECT_TRUE(staged(sources[1])) << "staged once the engine has made the new strip's native source";
    EXPECT_FALSE(controller->live());
    EXPECT_EQ(previewName(), programName()) << "an empty preview takes the programme first";
}

TEST_F(ControllerTest, EachKindWritesItsTextsAndScalesIntoBothSources) {
    struct Case {
        const char* name;
        std::function<void()> load;
        QString title, subtitle;
        double titleScale, subScale;
        QString heading, body, reference;
    };
    // The strip joins lyric lines with this separator, turning "a\nb" into one line, while the
    // full-screen body keeps the line break. Typed text keeps its line breaks in both places.
    const QString dot = QStringLiteral("  \u00B7  ");
    // The cases run in turn on the same controller, so each load must overwrite all the texts and
    // scales of the one before. Slide and book indexes count from zero, chapters and verses from
    // one: slide 1 is the chorus and ref(0, 2, 1) is Genesis 2:1.
    const Case cases[] = {
        {"song chorus",
         [&] {
             controller->loadSong(twoSlideSong());
             controller->goToSlide(1);
         },
         QStringLiteral("Chorus \u00B7 Amazing Grace"), "a" + dot + "b", 0.6, 1.2, "Chorus", "a\nb", "Amazing Grace"},
        {"verse", [&] { controller->loadVerse(ref(0, 2, 1)); }, QStringLiteral("Genesis 2:1 \u00B7 KJV"),
         "Gen 2:1 text", 0.55, 1.3, "Genesis 2:1", "Gen 2:1 text", "KJV"},
        {"typed", [&] { controller->setWriteup("Notice", "line one\nline two"); }, "Notice", "line one\nline two", 1.0,
         1.0, "Notice", "line one\nline two", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.load();
        const SourcePtr lt = lowerThird();
        const SourcePtr p = presenter();
        ASSERT_TRUE(lt && p);
        // The fallback "?" tells a missing property from one written as an empty string, which
        // matters for the empty reference and image path below.
        EXPECT_EQ(lt->get<QString>("title", "?"), c.title);
        EXPECT_EQ(lt->get<QString>("subtitle", "?"), c.subtitle);
        EXPECT_EQ(lt->get<double>("titleScale", 0), c.titleScale);
        EXPECT_EQ(lt->get<double>("subScale", 0), c.subScale);
        EXPECT_EQ(p->get<QString>("heading", "?"), c.heading);
        EXPECT_EQ(p->get<QString>("body", "?"), c.body);
        EXPECT_EQ(p->get<QString>("reference", "?"), c.reference);
        EXPECT_EQ(p->get<QString>("imagePath", "?"), "");
        EXPECT_EQ(controller->heading(), c.title);
    }

    // Pictures write only the presenter source and leave the strip's texts alone.
    controller->loadImages({"/pictures/one.png", "/pictures/two.png"});
    // Only the first picture is shown. Heading and body are emptied so that the typed notice does
    // not stay over it, while the strip still holds "Notice" from the last case.
    EXPECT_EQ(presenter()->get<QString>("imagePath", ""), "/pictures/one.png");
    EXPECT_EQ(presenter()->get<QString>("heading", "?"), "");
    EXPECT_EQ(presenter()->get<QString>("body", "?"), "");
    EXPECT_EQ(lowerThird()->get<QString>("title", ""), "Notice");
    EXPECT_EQ(controller->mode(), M::fullScreen);
    EXPECT_EQ(previewName(), "Presenter");
}

TEST_F(ControllerTest, StagedStripGoesLiveWithTheStudiosTake) {
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    controller->setWriteup("Guest", "Jane Doe");
    settle();
    const SourcePtr lt = lowerThird();
    ASSERT_TRUE(staged(lt));
    // The fallback is true, so this passes only if the property was really written as false. The
    // other checks for a hidden strip use the same trick.
    EXPECT_FALSE(lt->get<bool>("visible", true));
    EXPECT_FALSE(controller->live());
    EXPECT_FALSE(controller->anythingUp()) << "a staged strip is not up";

    const int before = notified.count();
    // The take goes through the engine and not the controller, as when the operator uses the
    // studio's own button. The controller has to notice it, report itself live and notify its
    // listeners.
    f.engine->takePreview();
    EXPECT_TRUE(lt->get<bool>("visible", false));
    EXPECT_TRUE(controller->live()) << "follows the studio without a call";
    EXPECT_GT(notified.count(), before);
    EXPECT_FALSE(staged(lt));
    EXPECT_TRUE(controller->anythingUp());

    // A new slide while on air rewrites the visible strip and stages nothing.
    controller->setWriteup("Guest", "John Roe");
    EXPECT_EQ(lt->get<QString>("subtitle", ""), "John Roe");
    EXPECT_FALSE(staged(lt));
    EXPECT_TRUE(controller->live());
}

// Follows a verse through preview, air and back. The name of the programme scene is noted first,
// because hide() must return to exactly that scene.
TEST_F(ControllerTest, FullScreenContentIsStagedThenTakenWithTheReturnSceneRemembered) {
    controller->setVerseDisplay(M::fullScreen);
    const QString before = programName();
    controller->loadVerse(ref(0, 1, 1));
    settle();
    EXPECT_EQ(controller->mode(), M::fullScreen);
    EXPECT_EQ(previewName(), "Presenter");
    EXPECT_TRUE(controller->fullScreenInPreview());
    EXPECT_FALSE(controller->live());

    controller->goLive();
    settle();
    EXPECT_EQ(programName(), "Presenter");
    EXPECT_TRUE(controller->live());
    EXPECT_TRUE(controller->offAirReason().isEmpty());
    ASSERT_TRUE(controller->returnSceneId());
    // While the presenter scene is on air, activeScene() gives the scene to go back to and not the
    // one in programme.
    EXPECT_EQ(f.studio->programScene() ? controller->activeScene()->name() : QString(), before);

    // The next verse changes on air; nothing else moves.
    controller->next();
    EXPECT_EQ(presenter()->get<QString>("heading", ""), "Genesis 1:2");
    EXPECT_EQ(programName(), "Presenter");

    controller->hide();
    // Checked without settle(): the programme has to be back by the time hide() returns.
    EXPECT_EQ(programName(), before);
    EXPECT_FALSE(controller->live());
    EXPECT_EQ(controller->kind(), K::verse) << "hide keeps the content";
}

TEST_F(ControllerTest, SwitchingToFullScreenWhileTheStripIsOnAirTakesThePresenterScene) {
    controller->setWriteup("Now", "Sermon");
    // The strip lies over whatever scene is in programme, so going live only makes it visible. The
    // scene noted below is therefore still an ordinary one.
    controller->goLive();
    const SourcePtr lt = lowerThird();
    ASSERT_TRUE(lt->get<bool>("visible", false));
    const QString before = programName();

    // Changing the mode on air must not interrupt the presentation: the strip goes down, the
    // presenter scene takes over the programme, and the scene it replaced is kept for the way
    // back.
    controller->setMode(M::fullScreen);
    settle();
    EXPECT_FALSE(lt->get<bool>("visible", true));
    EXPECT_EQ(programName(), "Presenter");
    EXPECT_TRUE(controller->live());
    EXPECT_EQ(controller->activeScene()->name(), before);

    // And back: the return scene replaces the presenter scene, the strip comes up again.
    controller->setMode(M::lowerThird);
    EXPECT_EQ(programName(), before);
    EXPECT_TRUE(lt->get<bool>("visible", false));
    EXPECT_TRUE(controller->live());
}

// Ends a broadcast twice, first with another scene to return to and then with none.
TEST_F(ControllerTest, EndBroadcastReturnsToTheOtherSceneOrClearsThePreviewWhenThereIsNone) {
    controller->loadImages({"/pictures/one.png"});
    controller->goLive();
    settle();
    ASSERT_EQ(programName(), "Presenter");
    const QString back = controller->activeScene()->name();
    // The presenter scene is now in both programme and preview, so endBroadcast() has to move both
    // away from it.
    f.engine->preview(controller->presenterScene());

    controller->endBroadcast();
    EXPECT_EQ(programName(), back);
    EXPECT_EQ(previewName(), back);
    EXPECT_EQ(controller->kind(), K::none);
    EXPECT_TRUE(controller->images().isEmpty());
    EXPECT_FALSE(controller->hasContent());
    EXPECT_FALSE(controller->live());
    EXPECT_EQ(controller->mode(), M::fullScreen) << "the mode stays";

    // Only the presenter scene left.
    controller->loadImages({"/pictures/one.png"});
    controller->goLive();
    settle();
    for (const ScenePtr& s : f.studio->scenes())
        if (s->name() != "Presenter") f.studio->removeScene(s);
    settle();
    ASSERT_EQ(f.studio->scenes().size(), 1);
    // With no other scene left the programme cannot change, but the preview can still be emptied,
    // which previewName() reports as "(none)".
    f.engine->preview(controller->presenterScene());
    controller->endBroadcast();
    EXPECT_EQ(programName(), "Presenter") << "nothing to take";
    EXPECT_EQ(previewName(), "(none)");
}

TEST_F(ControllerTest, PresentDirectlyPutsStagedContentOnAirAndOffTakesNothingDown) {
    controller->setWriteup("Guest", "Jane Doe");
    settle();
    ASSERT_TRUE(staged(lowerThird()));

    // Turning the preference on acts at once on content that is waiting, without goLive(). Turning
    // it off affects only what comes later and leaves the strip up.
    controller->setGoLiveDirectly(true);
    EXPECT_TRUE(lowerThird()->get<bool>("visible", false));
    EXPECT_TRUE(controller->live());
    EXPECT_EQ(PreferenceStore::instance().getBool(PresenterController::kGoLiveDirectlyKey), true);

    controller->setGoLiveDirectly(false);
    EXPECT_TRUE(controller->live());
    EXPECT_TRUE(lowerThird()->get<bool>("visible", false));

    // With it on, new content goes straight to air.
    controller->hide();
    // hide() kept the text, so switching from off to on has something to put back on air.
    controller->setGoLiveDirectly(true);
    EXPECT_TRUE(controller->live()) << "the held content went on air again";
    controller->hide();
    controller->loadSong(twoSlideSong());
    EXPECT_TRUE(controller->live());
    // A newly loaded song starts at its first slide, here verse 1.
    EXPECT_EQ(lowerThird()->get<QString>("title", ""), QStringLiteral("Verse 1 \u00B7 Amazing Grace"));
}

TEST_F(ControllerTest, LoadingAVerseOverAnOnAirSongChangesTheStripAtOnce) {
    controller->loadSong(twoSlideSong());
    controller->goLive();
    ASSERT_TRUE(controller->live());
    // The strip is already up, so the verse replaces the song on it directly, and the checks
    // follow without settle(). The scales have to change along with the text, or the verse would
    // be drawn at the song's sizes of 0.6 and 1.2.
    controller->loadVerse(ref(1, 1, 2));
    EXPECT_TRUE(lowerThird()->get<bool>("visible", false));
    EXPECT_EQ(lowerThird()->get<QString>("title", ""), QStringLiteral("Exodus 1:2 \u00B7 KJV"));
    EXPECT_EQ(lowerThird()->get<double>("titleScale", 0), 0.55);
    EXPECT_EQ(lowerThird()->get<double>("subScale", 0), 1.3);
    EXPECT_TRUE(controller->live());
}

TEST_F(ControllerTest, DisplayPreferencesAreStoredAndReadBackByTheNextController) {
    controller->setSongDisplay(M::fullScreen);
    controller->setGoLiveDirectly(true);
    EXPECT_EQ(PreferenceStore::instance().getString(PresenterController::kSongDisplayKey), "full");

    // A second controller shares the engine, studio and Bible. It reads its preferences from the
    // event loop and not in the constructor, so it shows the defaults until drainEvents() runs;
    // the fixture drains events after making its own controller for the same reason.
    PresenterController next(*f.engine, *f.studio, &bible);
    ChangeCounter notified(&next, &PresenterController::changed);
    EXPECT_EQ(next.songDisplay(), M::lowerThird) << "read once the event loop runs";
    drainEvents();
    EXPECT_EQ(next.songDisplay(), M::fullScreen);
    EXPECT_EQ(next.verseDisplay(), M::lowerThird);
    EXPECT_TRUE(next.goLiveDirectly());
    // All the preferences are read in one go and announced once, not one by one.
    EXPECT_EQ(notified.count(), 1);
}

TEST_F(ControllerTest, ChangingTheSongDisplayMovesALoadedSongBetweenModes) {
    controller->loadSong(twoSlideSong());
    controller->goLive();
    ASSERT_TRUE(lowerThird()->get<bool>("visible", false));
    // The new display applies to the song already loaded, not just to the next one. As it was on
    // air, the presenter scene must replace the strip in programme, and settle() gives the engine
    // time to prepare that scene.
    controller->setSongDisplay(M::fullScreen);
    settle();
    EXPECT_EQ(controller->mode(), M::fullScreen);
    EXPECT_FALSE(lowerThird()->get<bool>("visible", true));
    EXPECT_EQ(programName(), "Presenter") << "what was on air stays on air";
    controller->setVerseDisplay(M::fullScreen);
    EXPECT_EQ(controller->mode(), M::fullScreen) << "a verse display change leaves a song alone";
}

TEST_F(ControllerTest, ListenersMayCallBackIntoTheControllerWhileItNotifies) {
    // The first listener takes the content down the moment it sees it on air; the second must
    // still hear every notification, the nested ones included, and see the final state.
    bool tookDown = false;
    QObject::connect(controller.get(), &PresenterController::changed, controller.get(), [&] {
        if (controller->live() && !tookDown) {
            // Set before hide(), because hide() notifies again and re-enters this listener.
            tookDown = true;
            controller->hide();
        }
    });
    // Connected after the listener above, and Qt calls slots in the order they were connected, so
    // this counter runs second in each round.
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    controller->setWriteup("Guest", "Jane Doe");
    controller->goLive();
    EXPECT_TRUE(tookDown);
    EXPECT_FALSE(controller->live());
    EXPECT_FALSE(lowerThird()->get<bool>("visible", true));
    // A lower bound, since what matters is that nested notifications get through, not their exact
    // number.
    EXPECT_GE(notified.count(), 4);
}

// --- faults mended ---

TEST_F(ControllerTest, ANewPresenterSceneGoesOnAirOnceTheEngineHasItAndSaysWhyUntilThen) {
    // With this on, loading the pictures asks for air immediately, before the engine can be
    // expected to have the new scene.
    controller->setGoLiveDirectly(true);
    controller->loadImages({"/pictures/one.png"});
    // The scene was made a moment ago: until the engine holds it (the new source must be drawn
    // first) the controller is off air and says why; it never claims air it does not have.
    if (!controller->live()) {
        EXPECT_EQ(controller->offAirReason(), QStringLiteral("The engine is still setting up the presenter scene; it goes on air as soon as it is ready."));
        EXPECT_FALSE(controller->fullScreenOnAir());
    } else {
        // How far the engine has got at this point depends on timing, so both outcomes are
        // allowed, as long as the controller's claim matches the programme.
        EXPECT_EQ(programName(), "Presenter");
    }
    // No second goLive() follows: the request made by loading is remembered and carried out once
    // the scene is ready.
    settle();
    EXPECT_TRUE(controller->live());
    EXPECT_EQ(programName(), "Presenter");
    EXPECT_TRUE(controller->offAirReason().isEmpty());
}

TEST_F(ControllerTest, TheDeletedPresenterSceneIsMadeAgainForFullScreenContent) {
    controller->loadImages({"/pictures/one.png"});
    settle();
    const ScenePtr made = controller->presenterScene();
    ASSERT_TRUE(made);
    // The scene is taken out of the preview first, so the engine is not showing it when it is
    // removed. Only the scene goes; its source stays in the studio, as the unchanged source count
    // shows.
    f.engine->preview(nullptr);
    f.studio->removeScene(made);
    settle();
    ASSERT_FALSE(controller->presenterScene());
    const int sources = int(f.studio->sources().size());

    // With a single picture there is nowhere to move to, but next() still writes the content
    // again, and that makes the missing scene anew.
    controller->next();  // refresh with the same picture
    const ScenePtr again = controller->presenterScene();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), "Presenter");
    ASSERT_EQ(again->layers.size(), 1);
    EXPECT_EQ(again->layers[0].source, presenter()->id);
    EXPECT_EQ(again->layers[0].fit, 1);
    EXPECT_EQ(f.studio->sources().size(), sources) << "the source is reused";
    EXPECT_EQ(previewName(), "Presenter");

    f.engine->preview(nullptr);
    f.studio->removeScene(again);
    settle();
    // The second deletion is met by goLive() instead, which must rebuild the scene and then also
    // put it on air.
    controller->goLive();
    settle();
    EXPECT_EQ(programName(), "Presenter");
    EXPECT_TRUE(controller->live());
}

TEST_F(ControllerTest, TheLookGettersNeverCreateTheLowerThird) {
    emptyStudio();
    // Without a strip the getters answer with the same style and colour that a newly made one
    // gets, so reading them looks no different before and after it exists.
    EXPECT_EQ(controller->lowerThirdStyle(), "modern");
    EXPECT_EQ(controller->lowerThirdColor(), 0xFFFFBF00);
    EXPECT_EQ(controller->lowerThirdLogoPath(), "");
    EXPECT_TRUE(controller->tickerItems().isEmpty());
    EXPECT_FALSE(controller->tickerOnAir());
    EXPECT_TRUE(f.studio->sources().isEmpty());

    // A setter does need the strip, so it makes one. Only the colour differs from the defaults
    // afterwards.
    controller->setLowerThirdColor(0xFF112233);
    ASSERT_EQ(ofType(SourceType::lowerThird).size(), 1) << "made by the first operation that needs it";
    EXPECT_EQ(controller->lowerThirdColor(), 0xFF112233);
    EXPECT_EQ(controller->lowerThirdStyle(), "modern");
}

TEST_F(ControllerTest, ATranslationWithoutTheShownVerseTakesItOffAir) {
    controller->loadVerse(ref(1, 1, 1));  // Exodus: not in the second translation
    controller->goLive();
    ASSERT_TRUE(controller->live());

    // The second translation holds only Genesis, so the Exodus verse has no counterpart. The strip
    // must be neither visible nor staged, or text from the old translation could still reach the
    // air.
    ASSERT_TRUE(waitFor(controller->selectTranslation("web")));
    EXPECT_FALSE(controller->verse());
    EXPECT_FALSE(controller->hasContent());
    EXPECT_FALSE(lowerThird()->get<bool>("visible", true));
    EXPECT_FALSE(staged(lowerThird()));
    EXPECT_FALSE(controller->live());

    // A verse the translation holds follows it, clamped.
    ASSERT_TRUE(waitFor(controller->selectTranslation("kjv")));
    // Genesis 1 has three verses in the first translation and two in the second, so verse 3
    // becomes verse 2 when the translation changes.
    controller->loadVerse(ref(0, 1, 3));
    ASSERT_TRUE(waitFor(controller->selectTranslation("web")));
    ASSERT_TRUE(controller->verse());
    EXPECT_EQ(controller->verse()->label(), "Genesis 1:2");
}

TEST_F(ControllerTest, ATranslationThatCannotLoadChangesNothing) {
    controller->loadVerse(ref(0, 1, 1));
    QFile broken(assets.filePath("assets/bible/asv.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    // Closing flushes the text to disk, so the loader finds a file with malformed JSON rather than
    // an empty one.
    broken.close();
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    QFuture<void> selecting = controller->selectTranslation("asv");
    ASSERT_TRUE(waitFor(selecting));
    bool failed = false;
    try {
        // waitFor() only says that the future has finished, whether well or badly.
        // waitForFinished() rethrows the exception stored in it, which is how the failure becomes
        // visible here.
        selecting.waitForFinished();
    } catch (...) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    // A failed load must leave the old translation selected and the verse in place, with nothing
    // to tell the listeners.
    EXPECT_EQ(notified.count(), 0);
    EXPECT_EQ(bible.currentId(), "kjv");
    EXPECT_EQ(controller->verse()->label(), "Genesis 1:1");
}

// Uses the same Bible files and controller but leaves out f.start(), so the engine object exists
// without running.
class ControllerBeforeStartTest : public ControllerTest {
protected:
    void SetUp() override { setUpWith(false); }
};

TEST_F(ControllerBeforeStartTest, FullScreenBeforeTheEngineRunsStaysOffAirAndSaysWhy) {
    controller->loadImages({"/pictures/one.png"});
    // Nothing can be taken yet, so the controller stays off air and gives the reason instead of
    // claiming to be live.
    controller->goLive();
    EXPECT_FALSE(controller->live());
    EXPECT_FALSE(controller->fullScreenOnAir());
    EXPECT_EQ(controller->offAirReason(), QStringLiteral("The studio engine has not started, so the presentation cannot go on air yet."));

    // hide() withdraws the wish to be on air, and with it the explanation of why that has not
    // happened.
    controller->hide();
    EXPECT_TRUE(controller->offAirReason().isEmpty());
}

}  // namespace
