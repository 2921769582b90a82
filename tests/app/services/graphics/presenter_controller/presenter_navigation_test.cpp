// Moving through songs, verses and pictures.
#include "controller_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using K = PresenterContentKind;

TEST_F(ControllerTest, SongSlidesStepAndStopAtTheEnds) {
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    controller->loadSong(twoSlideSong());
    ASSERT_EQ(controller->slides().size(), 2);
    EXPECT_TRUE(controller->hasNext());
    EXPECT_FALSE(controller->hasPrevious());

    controller->next();
    EXPECT_EQ(controller->slideIndex(), 1);
    EXPECT_FALSE(controller->hasNext());
    // The count is taken after the move to the last slide, so any rise comes from the repeated
    // write alone.
    const int before = notified.count();
    controller->next();  // on the last slide: written again, index unchanged
    EXPECT_EQ(controller->slideIndex(), 1);
    EXPECT_GT(notified.count(), before);
    EXPECT_EQ(presenter()->get<QString>("heading", ""), "Chorus");

    // From index 1 the first step reaches 0 and the second stays there: stepping back stops at the
    // start and does not wrap to the last slide.
    controller->previous();
    controller->previous();
    EXPECT_EQ(controller->slideIndex(), 0);
    // The strip's title joins the slide label and the song title with a middle dot, while the
    // presenter's heading above held the label "Chorus" alone. Both sources are written by the
    // same step.
    EXPECT_EQ(lowerThird()->get<QString>("title", ""), QStringLiteral("Verse 1 \u00B7 Amazing Grace"));
}

TEST_F(ControllerTest, GoToSlideMovesOnlyToAnotherSlideOfTheSong) {
    controller->loadSong(twoSlideSong());
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    // With two slides, 0 is the slide already shown and -1, 2 and 99 lie outside 0 to 1. None of
    // them may move the index or notify.
    for (int index : {0, -1, 2, 99}) {
        controller->goToSlide(index);
        EXPECT_EQ(controller->slideIndex(), 0) << index;
    }
    EXPECT_EQ(notified.count(), 0);
    controller->goToSlide(1);
    EXPECT_EQ(controller->slideIndex(), 1);
    EXPECT_GT(notified.count(), 0);

    // The write-up replaces the song but leaves the slide index at 1, so going to slide 0 would be
    // a real move; it is refused because the content is no longer a song.
    controller->setWriteup("Typed", "text");
    const int before = notified.count();
    controller->goToSlide(0);
    EXPECT_EQ(controller->slideIndex(), 1) << "only for a song";
    EXPECT_EQ(notified.count(), before);
}

TEST_F(ControllerTest, VersesStepAcrossChapterAndBookBorders) {
    // Genesis has chapters of 3 and 2 verses, Exodus one of 2, Leviticus one of 1.
    struct Case {
        int book, chapter, verse;
        const char* next;
        const char* previous;
    };
    // Books count from 0 while chapters and verses count from 1, so {0, 2, 2} is Genesis 2:2,
    // whose next verse is Exodus 1:1. The first and last rows expect the start verse itself on the
    // side where no neighbour exists.
    const Case cases[] = {
        {0, 1, 1, "Genesis 1:2", "Genesis 1:1"},
        {0, 1, 3, "Genesis 2:1", "Genesis 1:2"},
        {0, 2, 2, "Exodus 1:1", "Genesis 2:1"},
        {1, 1, 1, "Exodus 1:2", "Genesis 2:2"},
        {2, 1, 1, "Leviticus 1:1", "Exodus 1:2"},
    };
    for (const Case& c : cases) {
        const BibleRef start = ref(c.book, c.chapter, c.verse);
        SCOPED_TRACE(start.label().toStdString());
        controller->loadVerse(start);
        controller->next();
        EXPECT_EQ(controller->verse()->label(), c.next);
        // The verse is loaded again because next() has moved away from it, and previous() must be
        // measured from the same start.
        controller->loadVerse(start);
        controller->previous();
        EXPECT_EQ(controller->verse()->label(), c.previous);
        EXPECT_EQ(presenter()->get<QString>("heading", ""), c.previous);
    }
    controller->loadVerse(ref(0, 1, 1));
    EXPECT_FALSE(controller->hasPrevious());
    controller->loadVerse(ref(2, 1, 1));
    EXPECT_FALSE(controller->hasNext());
}

TEST_F(ControllerTest, PicturesStepWithinTheList) {
    controller->loadImages({"/p/1.png", "/p/2.png", "/p/3.png"});
    controller->next();
    controller->next();
    // The third step has nowhere to go: the index runs 0, 1, 2 and then stays at 2.
    controller->next();
    EXPECT_EQ(controller->imageIndex(), 2);
    EXPECT_EQ(presenter()->get<QString>("imagePath", ""), "/p/3.png");
    EXPECT_FALSE(controller->hasNext());
    controller->previous();
    EXPECT_EQ(presenter()->get<QString>("imagePath", ""), "/p/2.png");
    EXPECT_TRUE(controller->hasPrevious());
}

// Pictures removed from disk behind the presenter are left out rather than stepped onto (the
// programme would stay on the page before), and a deck with none left comes down.
TEST_F(ControllerTest, PicturesThatWentFromDiskAreSteppedOver) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 1; i <= 4; ++i) {
        files.append(dir.filePath(QStringLiteral("%1.png").arg(i)));
        QFile file(files.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    controller->loadImages(files);
    // The second of four files goes while the first is shown. One step then lands on the third
    // file, and the list shrinks to files 1, 3 and 4, which puts the shown picture at index 1 and
    // not 2.
    ASSERT_TRUE(QFile::remove(files[1]));
    controller->next();
    EXPECT_EQ(presenter()->get<QString>("imagePath", ""), files[2]);
    EXPECT_EQ(controller->images(), (QStringList{files[0], files[2], files[3]}));
    EXPECT_EQ(controller->imageIndex(), 1);

    // Files 1 and 3 go, and 3 is the one being shown. Only file 4 is left, so even a step back
    // ends on it, now at index 0.
    ASSERT_TRUE(QFile::remove(files[0]));
    ASSERT_TRUE(QFile::remove(files[2]));
    controller->previous();  // nothing before the last picture is left: it stays on it
    EXPECT_EQ(presenter()->get<QString>("imagePath", ""), files[3]);
    EXPECT_EQ(controller->imageIndex(), 0);
    EXPECT_FALSE(controller->hasPrevious());

    // With no file left the step clears the content altogether: the kind returns to none and
    // nothing is live.
    ASSERT_TRUE(QFile::remove(files[3]));
    controller->next();
    EXPECT_EQ(controller->kind(), K::none);
    EXPECT_FALSE(controller->hasContent());
    EXPECT_FALSE(controller->live());
}

TEST_F(ControllerTest, NothingMovesOrNotifiesWithoutSteppableContent) {
    // Two cases are covered: a controller with nothing loaded, and a typed write-up, which is
    // content but has no steps.
    ChangeCounter notified(controller.get(), &PresenterController::changed);
    controller->next();
    controller->previous();
    EXPECT_EQ(notified.count(), 0);
    controller->setWriteup("Typed", "text");
    const int before = notified.count();
    controller->next();
    controller->previous();
    EXPECT_EQ(notified.count(), before);
    EXPECT_FALSE(controller->hasNext());
    EXPECT_FALSE(controller->hasPrevious());
}

TEST_F(ControllerTest, EmptyContentSetsKindAndModeButShowsNothing) {
    // The studio is emptied first so that a write of any kind would show up as a new source in the
    // check below.
    emptyStudio();
    // Kind and mode follow the call even when the input is empty, but a source is created only
    // when there is something to show, and goLive() without content leaves the controller off air.
    controller->loadImages({});
    EXPECT_EQ(controller->kind(), K::images);
    EXPECT_EQ(controller->mode(), PresenterMode::fullScreen);
    controller->setWriteup("", "");
    EXPECT_EQ(controller->kind(), K::manual);
    EXPECT_EQ(controller->mode(), PresenterMode::lowerThird);
    EXPECT_TRUE(f.studio->sources().isEmpty()) << "nothing written";
    EXPECT_FALSE(controller->hasContent());
    controller->goLive();
    EXPECT_FALSE(controller->live());
}

TEST_F(ControllerTest, EachLoadClearsTheOtherKindsFields) {
    controller->loadSong(twoSlideSong());
    controller->loadVerse(ref(0, 1, 1));
    EXPECT_FALSE(controller->song());
    EXPECT_EQ(controller->kind(), K::verse);
    controller->loadImages({"/p/1.png"});
    EXPECT_FALSE(controller->verse());
    controller->loadSong(twoSlideSong());
    EXPECT_TRUE(controller->images().isEmpty());
    // The picture load before it had set full screen; the song takes its mode from songDisplay()
    // and does not inherit the one left behind.
    EXPECT_EQ(controller->mode(), controller->songDisplay());
    controller->setWriteup("h", "t");
    EXPECT_FALSE(controller->song());
    EXPECT_EQ(controller->manualHeading(), "h");
}

}  // namespace
