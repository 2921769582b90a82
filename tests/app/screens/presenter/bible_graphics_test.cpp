// The Bible tab's search, references and translations, and the graphics tab's slide deck.
#include "presenter_screen_fixture.h"
#include "screens/presenter/bible_tab.h"
#include "screens/presenter/graphics_tab.h"
#include "screens/presenter/presenter_panel.h"
#include "screens/presenter/presenter_rules.h"

#include <QComboBox>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

class BibleGraphicsTest : public PresenterScreenTest {
protected:
    // Picks a translation as a user would. setCurrentIndex does not emit activated, which Qt keeps
    // for the user's own choice, so the signal is sent by hand.
    void chooseTranslation(BibleTab* tab, const QString& id) {
        auto* combo = find<QComboBox>("bible-translation");
        const int index = combo->findData(id);
        // A failed ASSERT here returns from this helper, not from the test that called it.
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        // Gives a translation that loads through the event loop time to arrive before the caller
        // looks at the results.
        for (int i = 0; i < 40; ++i) pump();
        Q_UNUSED(tab);
    }
};

TEST_F(BibleGraphicsTest, SearchNeedsThreeLettersAndFollowsTheTranslation) {
    auto* tab = show(new BibleTab(services));
    auto* search = find<QLineEdit>("bible-search");
    QTest::keyClicks(search, "ge");
    pump();
    EXPECT_TRUE(tab->results().isEmpty());
    EXPECT_TRUE(has("bible-empty"));
    EXPECT_EQ(find<QLabel>("bible-empty")->text(), QStringLiteral("Type a reference above (e.g. \"Psalm 23:1\") or search the text."));
    // The third letter makes the search "gen", and results appear without Return being pressed.
    QTest::keyClicks(search, "n");
    pump();
    EXPECT_EQ(tab->results().size(), 5) << "the five verses of Genesis";
    // Result rows count from 0, so the fifth of the five verses is row 4.
    EXPECT_TRUE(has("bible-result-4"));
    saveShot("bible-search");
    EXPECT_FALSE(has("bible-empty"));

    chooseTranslation(tab, "web");
    EXPECT_EQ(bible.currentId(), "web");
    EXPECT_EQ(tab->results().size(), 4) << "the same search in the new translation";

    // "asv" is in the list, or the helper would fail, but it is not installed. The box must go
    // back to "web" so that it agrees with the translation in use.
    chooseTranslation(tab, "asv");
    EXPECT_EQ(bible.currentId(), "web") << "a translation that is not here changes nothing";
    EXPECT_EQ(find<QComboBox>("bible-translation")->currentData().toString(), "web");
    EXPECT_EQ(notices->text(), QStringLiteral("This translation is not installed on this computer.")) << "and says why";
    EXPECT_EQ(tab->results().size(), 4);

    // Row 1 is the second result, hence verse 2.
    click("bible-result-1");
    ASSERT_TRUE(controller->verse());
    EXPECT_EQ(controller->verse()->label(), "Genesis 1:2");
}

TEST_F(BibleGraphicsTest, ABadReferenceSaysHowToWriteOne) {
    show(new BibleTab(services));
    auto* reference = find<QLineEdit>("bible-ref");
    QTest::keyClicks(reference, "Nowhere 9:9");
    // Return submits the field; typing alone does not look the reference up in this test.
    QTest::keyClick(reference, Qt::Key_Return);
    pump();
    EXPECT_EQ(notices->text(), QStringLiteral("Couldn't find that reference — try \"Book chapter:verse\", e.g. \"Romans 8:28\"."));
    EXPECT_TRUE(notices->isError());
    EXPECT_FALSE(controller->verse());
    EXPECT_EQ(reference->text(), "Nowhere 9:9") << "the field keeps its text";
    EXPECT_FALSE(has("bible-current"));
}

TEST_F(BibleGraphicsTest, VerseStepsStopAtTheEndsOfTheBible) {
    show(new BibleTab(services));
    // The book counts from 0, chapter and verse from 1: ref(2, 1, 1) further down is Leviticus
    // 1:1.
    controller->loadVerse(ref(0, 1, 1));
    pump();
    EXPECT_FALSE(find<QToolButton>("bible-prev")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("bible-next")->isEnabled());
    controller->loadVerse(ref(2, 1, 1));
    pump();
    EXPECT_EQ(find<QLabel>("bible-current-label")->text(), "Leviticus 1:1");
    // This Bible ends at Leviticus 1:1, so there is no next verse. The step back crosses into the
    // book before and lands on its last verse here, Exodus 1:2.
    EXPECT_FALSE(find<QToolButton>("bible-next")->isEnabled());
    click("bible-prev");
    EXPECT_EQ(controller->verse()->label(), "Exodus 1:2");
}

TEST_F(BibleGraphicsTest, TheTabStartsAfreshButTheCurrentVerseStays) {
    auto* panel = show(new PresenterPanel(services));
    panel->showTab(PresenterPanel::bible);
    pump();
    QTest::keyClicks(find<QLineEdit>("bible-search"), "text");
    QTest::keyClicks(find<QLineEdit>("bible-ref"), "Exodus 1:1");
    click("bible-go");
    // Going to another tab and back gives a new Bible tab with empty fields. The verse survives
    // because the controller holds it, not the tab.
    panel->showTab(PresenterPanel::songs);
    pump();
    panel->showTab(PresenterPanel::bible);
    pump();
    EXPECT_TRUE(find<QLineEdit>("bible-ref")->text().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("bible-search")->text().isEmpty());
    EXPECT_TRUE(has("bible-empty"));
    EXPECT_EQ(find<QLabel>("bible-current-label")->text(), "Exodus 1:1");
}

TEST_F(BibleGraphicsTest, PicturesStepThroughTheDeck) {
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        QImage picture(64, 36, QImage::Format_RGB32);
        // Hues 0, 100 and 200 make three pictures that differ.
        picture.fill(QColor::fromHsv(i * 100, 200, 200));
        paths.append(f.dir.filePath(QStringLiteral("slide%1.png").arg(i)));
        ASSERT_TRUE(picture.save(paths.last()));
    }
    show(new GraphicsTab(services));
    EXPECT_FALSE(has("graphics-stepper"));
    // The answer has to be in place before the click that asks for the files.
    answerDialog(paths);
    click("graphics-add-pictures");
    EXPECT_EQ(lastRequest.extensions, QStringList({"png", "jpg", "jpeg", "webp", "bmp"}));
    EXPECT_EQ(controller->kind(), PresenterContentKind::images);
    EXPECT_EQ(controller->mode(), PresenterMode::fullScreen);
    EXPECT_EQ(find<QLabel>("graphics-stepper-text")->text(), "3 slides loaded — slide 1");
    EXPECT_FALSE(find<QToolButton>("graphics-prev")->isEnabled());
    click("graphics-next");
    EXPECT_EQ(find<QLabel>("graphics-stepper-text")->text(), "3 slides loaded — slide 2");
    EXPECT_TRUE(find<QToolButton>("graphics-prev")->isEnabled());
    saveShot("graphics-deck");
    // The second step reaches slide 3 of 3, so the next button goes off.
    click("graphics-next");
    EXPECT_FALSE(find<QToolButton>("graphics-next")->isEnabled());
    // An empty list stands for a cancelled dialog; the three pictures must stay loaded.
    answerDialog({});
    click("graphics-add-pictures");
    EXPECT_EQ(controller->images().size(), 3) << "a cancelled dialog changes nothing";
}

TEST_F(BibleGraphicsTest, AOnePagePdfShowsItsProgressThenOneSlide) {
    const QString pdf = f.dir.filePath("notice.pdf");
    {
        // The painter is destroyed before the writer at the closing brace, which finishes the PDF
        // before the tab opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, "Welcome");
    }
    auto* tab = show(new GraphicsTab(services));
    answerDialog({pdf});
    // Clicked with no pump afterwards, so the busy state can be seen before the import's result is
    // handled.
    QTest::mouseClick(find("graphics-add-pdf"), Qt::LeftButton);
    ASSERT_TRUE(tab->busy());
    EXPECT_EQ(find<QLabel>("graphics-progress-text")->text(), "Opening the PDF…");
    // A progress bar whose minimum and maximum are both 0 shows activity without a percentage.
    EXPECT_EQ(find<QProgressBar>("graphics-progress")->maximum(), 0) << "a running bar";
    EXPECT_FALSE(find<QPushButton>("graphics-add-pictures")->isEnabled());
    // The limit on the rounds turns an import that never ends into a failed check, not a hung
    // test.
    for (int i = 0; i < 200 && tab->busy(); ++i) pump();
    ASSERT_FALSE(tab->busy());
    EXPECT_TRUE(find<QPushButton>("graphics-add-pdf")->isEnabled());
    EXPECT_EQ(find<QLabel>("graphics-stepper-text")->text(), "1 slide loaded — slide 1");
    // A single slide is the first and the last at once, so both step buttons are off.
    EXPECT_FALSE(find<QToolButton>("graphics-prev")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("graphics-next")->isEnabled());
}

TEST_F(BibleGraphicsTest, APdfThatCannotOpenSaysSo) {
    const QString pdf = f.dir.filePath("broken.pdf");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a pdf at all");
    // Closing flushes the bytes to disk before the import reads them.
    file.close();
    auto* tab = show(new GraphicsTab(services));
    answerDialog({pdf});
    click("graphics-add-pdf");
    for (int i = 0; i < 200 && tab->busy(); ++i) pump();
    EXPECT_FALSE(tab->busy());
    // Just the fixed beginning is compared; what follows the colon is left open.
    EXPECT_TRUE(notices->text().startsWith("Couldn't open that PDF: ")) << notices->text().toStdString();
    EXPECT_NE(controller->kind(), PresenterContentKind::images);
}

// A deck on air keeps its pictures while another PDF's import runs and its result is dropped (the
// tab switched away before it ended): only the dropped deck's own pictures go.
TEST_F(BibleGraphicsTest, ADeckOnAirKeepsItsPicturesWhenAnotherImportIsDropped) {
    // Writes a PDF of `pages` pages. The painter starts on the first page, so a new one is begun
    // only from the second round on: 2 pages take one newPage(). The file is complete when the
    // path is returned, since painter and writer end with the call.
    const auto writePdf = [this](const QString& name, int pages) {
        const QString path = f.dir.filePath(name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            if (i > 0) writer.newPage();
            painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
        }
        return path;
    };
    const QString first = writePdf("first.pdf", 2);
    const QString second = writePdf("second.pdf", 12);
    // No later step puts the deck on air, so the live() check below rests on this setting.
    controller->setGoLiveDirectly(true);

    auto* panel = show(new PresenterPanel(services));
    panel->showTab(PresenterPanel::graphics);
    pump();
    auto* tab = panel->findChild<GraphicsTab*>();
    ASSERT_TRUE(tab);
    answerDialog({first});
    click("graphics-add-pdf");
    for (int i = 0; i < 400 && tab->busy(); ++i) pump();
    ASSERT_FALSE(tab->busy());
    const QStringList onAir = controller->images();
    ASSERT_EQ(onAir.size(), 2);
    // The folder of the deck on air, where leftOver looks for pictures that do not belong to it.
    const QString pictures = QFileInfo(onAir.first()).absolutePath();
    EXPECT_TRUE(controller->live()) << controller->offAirReason().toStdString();

    answerDialog({second});
    QTest::mouseClick(find("graphics-add-pdf"), Qt::LeftButton);
    ASSERT_TRUE(tab->busy());
    // Turns null when the tab is destroyed, whereas `tab` would go on pointing at freed memory.
    QPointer<GraphicsTab> importing(tab);
    panel->showTab(PresenterPanel::songs);  // the import runs on; its result has no tab to go to
    // Runs the tab's pending deletion and no other event, so the tab is gone before the import's
    // result can be handled.
    QCoreApplication::sendPostedEvents(tab, QEvent::DeferredDelete);
    ASSERT_FALSE(importing) << "the tab is gone while the import runs";
    // Blocks until the pool's work is done without running this thread's events; the pumps after
    // it deliver what that work posted.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 10; ++i) pump();

    EXPECT_EQ(controller->images(), onAir);
    for (const QString& picture : onAir) EXPECT_TRUE(QFile::exists(picture)) << picture.toStdString();
    // Reads the folder again at each call, so the loop below can watch the dropped import's files
    // disappear.
    const auto leftOver = [&] {
        QStringList others = QDir(pictures).entryList(QDir::Files);
        for (const QString& picture : onAir) others.removeAll(QFileInfo(picture).fileName());
        return others;
    };
    for (int i = 0; i < 200 && !leftOver().isEmpty(); ++i) pump();
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(", ").toStdString();

    // The deck on air still steps.
    controller->next();
    // The index counts from 0, so 1 is the second slide.
    EXPECT_EQ(controller->imageIndex(), 1);
    // Replaced by other content, the deck's pictures go.
    controller->setWriteup("Heading", "Text");
    // No event is pumped after the new content is set, so the files have to be deleted within that
    // call.
    for (const QString& picture : onAir) EXPECT_FALSE(QFile::exists(picture)) << picture.toStdString();
}

}  // namespace
