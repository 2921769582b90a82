// The update offer and the download progress over a page: their keys, that only their buttons
// close them, one answer per offer, and nothing shown once the page is gone.
#include "screens/studio/page_update_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Gives each test a visible page and the dialogs object built on it. Dialogs are looked up among
// the page's children by object name, so they have to be parented to the page and keep their names
// for these tests to find them.
class PageUpdateDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = std::make_unique<QWidget>();
        page->resize(800, 600);
        page->show();
        dialogs = new PageUpdateDialogs(page.get());
    }
    // The page goes first, with any dialog still open on it. The flush then delivers what was
    // queued, so nothing is left over for the next test.
    void TearDown() override {
        page.reset();
        flush();
    }

    // Qt carries out deleteLater through a posted event, and processEvents alone does not deliver
    // it when no event loop is running. Sending those events by hand makes a closed dialog really
    // disappear before a test looks for it.
    static void flush() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QDialog* dialog(const char* key) { return page->findChild<QDialog*>(QString::fromUtf8(key)); }
    // A null dialog gives a null button, so the caller needs only one check.
    QPushButton* button(QDialog* d, const char* key) {
        return d ? d->findChild<QPushButton*>(QString::fromUtf8(key)) : nullptr;
    }
    // Collects the labels at every depth and skips empty ones, so a label without text goes
    // unnoticed by the tests that compare the list.
    static QStringList texts(QWidget* root) {
        QStringList out;
        for (auto* label : root->findChildren<QLabel*>())
            if (!label->text().isEmpty()) out << label->text();
        return out;
    }

    std::unique_ptr<QWidget> page;
    PageUpdateDialogs* dialogs = nullptr;
};

// Both answers are tried on the same object, so this also checks that a second offer can follow an
// answered one.
TEST_F(PageUpdateDialogsTest, OfferIsClosedOnlyByItsButtonsAndAnswersOnce) {
    struct Case {
        const char* button;
        bool updateNow;
    };
    for (const Case& c : {Case{"update-later", false}, Case{"update-now", true}}) {
        SCOPED_TRACE(c.button);
        std::vector<bool> answers;
        dialogs->offerUpdate({QStringLiteral("Fennix 2.1"), QStringLiteral("2.1"), QStringLiteral("Faster start.")},
                             [&answers](bool now) { answers.push_back(now); });
        QDialog* offer = dialog("update-dialog");
        ASSERT_TRUE(offer);
        EXPECT_TRUE(offer->isVisible());
        EXPECT_TRUE(texts(offer).contains(QStringLiteral("Update available")));
        EXPECT_TRUE(texts(offer).contains(QStringLiteral("Fennix 2.1 is ready to install.")));
        EXPECT_TRUE(texts(offer).contains(QStringLiteral("Faster start.")));

        // The offer has to ignore this close. The pointer is used again below, so the lookup after
        // the flush comes first and stops the test if the dialog is gone.
        offer->close();
        flush();
        ASSERT_TRUE(dialog("update-dialog")) << "the window's close leaves the offer open";
        EXPECT_TRUE(offer->isVisible());
        EXPECT_TRUE(answers.empty());

        QPushButton* pressed = button(offer, c.button);
        ASSERT_TRUE(pressed);
        pressed->click();
        // The second click comes before the flush, so the button must still exist and the answer
        // must not be given twice. A dialog deleted directly in its click handler would leave this
        // pointer dangling.
        pressed->click();
        flush();
        EXPECT_EQ(answers, std::vector<bool>{c.updateNow});
        EXPECT_FALSE(dialog("update-dialog"));
    }
}

// Escape differs from the window's close, which leaves the offer open: it closes the offer and
// answers false, as the later button does. The second key press must add no answer.
TEST_F(PageUpdateDialogsTest, EscapeAnswersLater) {
    std::vector<bool> answers;
    dialogs->offerUpdate({QStringLiteral("Fennix 2.1"), QStringLiteral("2.1"), QStringLiteral("Faster start.")},
                         [&answers](bool now) { answers.push_back(now); });
    QDialog* offer = dialog("update-dialog");
    ASSERT_TRUE(offer);
    QTest::keyClick(offer, Qt::Key_Escape);
    QTest::keyClick(offer, Qt::Key_Escape);
    flush();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(dialog("update-dialog"));
}

// Notes and a version made of U+2028 breaks (2,000 of them in the version) give an offer inside
// the screen, its buttons shown; the notes scroll when the screen is short.
TEST_F(PageUpdateDialogsTest, AnOfferOfLineBreaksFitsTheScreenWithItsButtonsShown) {
    // Each round adds four characters, so the loop stops at exactly 2,000, with 500 line breaks
    // among them.
    QString notes;
    while (notes.size() < 2000) notes += QStringLiteral("fix\u2028");
    const QString version(2000, QChar(0x2028));
    // The title and the notes pass through the functions that prepare them for showing, while the
    // version field keeps its 2,000 raw breaks.
    const UpdateOffer offer{update_text::title(update_announcement::shownVersion(version)), version,
                            update_announcement::shownNotes(notes)};
    dialogs->offerUpdate(offer, [](bool) {});
    QDialog* shown = dialog("update-dialog");
    ASSERT_TRUE(shown);
    flush();
    // The program's screen is 800 × 420: shorter than an offer whose notes are not cut to it.
    const QRect screen = shown->screen()->availableGeometry();
    // Stops here on a screen of another height, since on a tall one the check below could pass
    // without the notes being cut.
    ASSERT_EQ(screen.height(), 420);
    EXPECT_TRUE(screen.contains(shown->frameGeometry())) << shown->frameGeometry().height();
    for (const char* key : {"update-later", "update-now"}) {
        QPushButton* b = button(shown, key);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isVisible()) << key;
        // A button can count as visible and still lie outside its dialog, so its rectangle is
        // moved into the dialog's coordinates and compared with the dialog's area.
        EXPECT_TRUE(shown->rect().contains(QRect(b->mapTo(shown, QPoint(0, 0)), b->size()))) << key;
    }
}

TEST(UpdateDialogSizeTest, TheOfferIsCutToTheScreenAndTheNotesGiveWay) {
    // The dialog may take the available size less 48 in each direction, and width and height are
    // cut separately: 1000 leaves 952, and 800 leaves 752. A 30 × 30 screen would give -18, which
    // is held at 0.
    struct Fit {
        QSize wanted, available, fitted;
    } fits[] = {
        {{470, 400}, {1600, 1000}, {470, 400}},
        {{470, 28208}, {1600, 1000}, {470, 952}},
        {{2000, 300}, {800, 600}, {752, 300}},
        {{470, 400}, {30, 30}, {0, 0}},
    };
    for (const Fit& f : fits) EXPECT_EQ(update_dialog::fitted(f.wanted, f.available), f.fitted) << f.wanted.height();
    // The notes give up whatever the dialog has too much. With 1000 available the dialog may be
    // 952, so 3300 is 2348 too tall and the notes shrink from 3000 to 652. With 200 available the
    // sum falls below zero and the floor of 60 applies, except that notes of 40 stay at 40.
    struct Notes {
        int natural, dialog, available, height;
    } notes[] = {
        {300, 600, 1000, 300},    // fits: the notes keep their height
        {3000, 3300, 1000, 652},  // 2348 px too tall for 952
        {3000, 3300, 200, 60},    // never below the least the notes get
        {40, 3000, 200, 40},      // nor above their own height
    };
    for (const Notes& n : notes)
        EXPECT_EQ(update_dialog::notesHeight(n.natural, n.dialog, n.available), n.height) << n.natural << " " << n.dialog;
}

TEST_F(PageUpdateDialogsTest, OfferWithoutNotesLeavesThemOut) {
    dialogs->offerUpdate({QStringLiteral("A new version"), QString(), QString()}, [](bool) {});
    QDialog* offer = dialog("update-dialog");
    ASSERT_TRUE(offer);
    EXPECT_EQ(texts(offer), (QStringList{QStringLiteral("Update available"),
                                         QStringLiteral("A new version is ready to install."),
                                         QStringLiteral("The installer downloads, closes the app, updates it and "
                                                        "opens it again. It takes about a minute.")}));
}

// A label left on Qt's automatic format could read such text as rich text, so each label with a
// "<" must be set to plain text. The count of two, the title's sentence and the notes, keeps the
// loop from passing when no label matched.
TEST_F(PageUpdateDialogsTest, TheServersTextIsShownAsWrittenNotAsMarkup) {
    const QString notes = QStringLiteral("<img src=\"/etc/hostname\"><b>Faster</b>");
    dialogs->offerUpdate({QStringLiteral("Quillon <i>3</i>"), QStringLiteral("<i>3</i>"), notes}, [](bool) {});
    QDialog* offer = dialog("update-dialog");
    ASSERT_TRUE(offer);
    int serverTexts = 0;
    for (auto* label : offer->findChildren<QLabel*>()) {
        if (!label->text().contains(QLatin1Char('<'))) continue;
        ++serverTexts;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(serverTexts, 2);
}

TEST_F(PageUpdateDialogsTest, ProgressShowsTheLineAndFractionAndCancelsOnce) {
    int cancels = 0;
    dialogs->showProgress([&cancels] { ++cancels; });
    QDialog* progress = dialog("update-progress");
    ASSERT_TRUE(progress);
    auto* bar = progress->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(texts(progress).contains(QStringLiteral("Downloading update")));
    EXPECT_TRUE(texts(progress).contains(QStringLiteral("Connecting…")));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator.
    EXPECT_EQ(bar->maximum(), 0) << "no fraction yet: the bar runs without a value";

    // The fraction is shown on a scale of 1000, so 0.42 becomes 420. Passing no fraction later
    // returns the bar to its busy form.
    dialogs->setProgress(QStringLiteral("42 %"), 0.42);
    EXPECT_TRUE(texts(progress).contains(QStringLiteral("42 %")));
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 420);
    dialogs->setProgress(QStringLiteral("Connecting…"), std::nullopt);
    EXPECT_EQ(bar->maximum(), 0);

    // Unlike the offer, the progress ignores Escape; only its cancel button counts as a cancel.
    QTest::keyClick(progress, Qt::Key_Escape);
    flush();
    ASSERT_TRUE(dialog("update-progress")) << "Escape leaves the download open";
    EXPECT_EQ(cancels, 0);

    button(progress, "update-cancel")->click();
    flush();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog("update-progress"));
    // The dialog and its bar are already deleted, so this call must not reach them. Nothing is
    // compared afterwards; getting through it is the check.
    dialogs->setProgress(QStringLiteral("50 %"), 0.5);  // a late piece after the cancel is ignored
}

// A second call must not leave two dialogs on the page, nor run the first call's cancel handler
// when it takes over.
TEST_F(PageUpdateDialogsTest, ClosingTheProgressAndShowingItAgainKeepsOneDialog) {
    int cancels = 0;
    dialogs->showProgress([&cancels] { ++cancels; });
    dialogs->showProgress([&cancels] { ++cancels; });
    flush();
    EXPECT_EQ(page->findChildren<QDialog*>(QStringLiteral("update-progress")).size(), 1);
    dialogs->closeProgress();
    flush();
    EXPECT_FALSE(dialog("update-progress"));
    EXPECT_EQ(cancels, 0) << "closing from the updater is no cancel";
    dialogs->setProgress(QStringLiteral("10 %"), 0.1);
}

// Hiding the page is enough for it to count as not shown. The second object has no page at all,
// and each of its calls must cope with that.
TEST_F(PageUpdateDialogsTest, FollowsThePageAndShowsNothingOnceItIsGone) {
    EXPECT_TRUE(dialogs->stillShown());
    page->hide();
    EXPECT_FALSE(dialogs->stillShown());
    page->show();

    PageUpdateDialogs orphan(nullptr);
    EXPECT_FALSE(orphan.stillShown());
    std::vector<bool> answers;
    orphan.offerUpdate({QStringLiteral("A new version"), QString(), QString()},
                       [&answers](bool now) { answers.push_back(now); });
    // No flush comes before this check, so the refusal has to be given before offerUpdate returns.
    // A caller waiting for an answer is not left without one.
    EXPECT_EQ(answers, std::vector<bool>{false}) << "an offer with no page to show it on is declined";
    orphan.showProgress([] {});
    orphan.setProgress(QStringLiteral("1 %"), 0.01);
    orphan.closeProgress();
    orphan.showNotice(QStringLiteral("No update is announced right now."), false);
}

}  // namespace
