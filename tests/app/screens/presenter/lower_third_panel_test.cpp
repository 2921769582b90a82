// The lower-third panel: the hex field, the writeup fields that mirror the presenter without
// ever overwriting what is being typed, typing written to the studio a few times a second, and
// the ticker entries.
#include "app/services/change_counter.h"
#include "presenter_screen_fixture.h"
#include "screens/presenter/lower_third_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Shows a real panel over the fixture's controller and studio, acts on child widgets found by
// object name, and checks the outcome on three sides: the widgets, the controller and the
// lower-third source's config. Data runs both ways, since edits go from field to controller to
// source while loaded content comes back into the fields. After an action from the keyboard or on
// the controller, pump() has to run before the checks that depend on it.
class LowerThirdPanelTest : public PresenterScreenTest {};

TEST_F(LowerThirdPanelTest, HexFieldSetsOpaqueColoursAndIgnoresOtherText) {
    show(new LowerThirdPanel(services));
    // The object name carries the colour as an unsigned decimal, 4294950656 being 0xFFFFBF00, so
    // finding the field already proves which colour the panel starts with.
    auto* field = find<QLineEdit>("lt-color-hex-4294950656");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "#FFBF00");

    field->setFocus();
    field->setText("0xFFBF00");
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    EXPECT_EQ(controller->lowerThirdColor(), 0xFFFFBF00);
    EXPECT_EQ(field->text(), "0xFFBF00") << "ignored text stays as typed";

    // Six digits hold no alpha, so the controller must add it: 0d6fb2 becomes 0xFF0D6FB2.
    field->setText("#0d6fb2");
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    EXPECT_EQ(controller->lowerThirdColor(), 0xFF0D6FB2);
    // The field's name follows the colour, here 4279070642, so it has to be looked up again after
    // a change instead of going on with the old pointer.
    auto* fresh = find<QLineEdit>(QStringLiteral("lt-color-hex-%1").arg(0xFF0D6FB2u));
    ASSERT_TRUE(fresh) << "a new colour brings a field named after it";
    EXPECT_EQ(fresh->text(), "#0D6FB2");
    EXPECT_TRUE(has("lt-color-ff0d6fb2"));

    fresh->setText("ffbf00");
    QTest::keyClick(fresh, Qt::Key_Return);
    pump();
    EXPECT_EQ(controller->lowerThirdColor(), 0xFFFFBF00);
    // Read as a signed 32-bit number this colour would be -16640; toInteger() returns 64 bits, so
    // the check can tell the two apart.
    EXPECT_EQ(lowerThird()->config.value("argb").toInteger(), 0xFFFFBF00LL) << "stored unsigned";
    EXPECT_EQ(find<QLineEdit>("lt-color-hex-4294950656")->text(), "#FFBF00");
}

TEST_F(LowerThirdPanelTest, WriteupFieldsMirrorThePresenterButNeverTheFocusedOne) {
    show(new LowerThirdPanel(services));
    controller->loadSong(twoSlideSong());
    pump();
    auto* heading = find<QLineEdit>("lt-heading");
    auto* text = find<QPlainTextEdit>("lt-text");
    EXPECT_EQ(heading->text(), "Verse 1 \u00B7 Amazing Grace");
    EXPECT_EQ(text->toPlainText(), "Amazing grace  \u00B7  how sweet the sound  \u00B7  that saved  \u00B7  a wretch");
    EXPECT_TRUE(has("lt-next"));

    // Focus alone marks the field as being typed in; no key has to be pressed for the mirror to
    // leave it out.
    heading->setFocus();
    ASSERT_TRUE(heading->hasFocus());
    controller->next();
    pump();
    EXPECT_EQ(heading->text(), "Verse 1 \u00B7 Amazing Grace") << "the focused field keeps its text";
    // The text field has no focus, so it moves on to the second slide while the heading stays on
    // the first.
    EXPECT_EQ(text->toPlainText(), "a  \u00B7  b");
    // Filling the text field from code must not count as an edit, or the song would turn into a
    // manual writeup just by moving to the next slide.
    EXPECT_EQ(controller->kind(), PresenterContentKind::song);
}

TEST_F(LowerThirdPanelTest, TypingBecomesAWriteupWrittenAFewTimesASecond) {
    show(new LowerThirdPanel(services));
    controller->loadSong(twoSlideSong());
    pump();
    auto* heading = find<QLineEdit>("lt-heading");
    heading->setFocus();
    heading->clear();
    // Counting starts after the song is loaded and the heading cleared, so the changes those steps
    // cause stay out of the total.
    ChangeCounter studioWrites(f.studio.get(), &StudioLibrary::changed);
    QTest::keyClicks(heading, "Pastor Ama");
    pump();
    EXPECT_EQ(controller->kind(), PresenterContentKind::manual) << "one keystroke turns it into a writeup";
    const int afterTyping = studioWrites.count();
    // The limit is on the studio's change signals, not on commits, so it leaves room for one
    // commit that changes several values. The test clock stands still during the typing.
    EXPECT_LE(afterTyping, 6) << "ten keystrokes are not ten writes of each source";
    // Time passes only when the test moves it; without this step the last letters could still be
    // waiting to be written.
    f.clock.advance(300);
    pump();
    EXPECT_EQ(controller->manualHeading(), "Pastor Ama") << "nothing typed is lost";
    EXPECT_EQ(lowerThird()->get<QString>("title", {}), "Pastor Ama");
}

TEST_F(LowerThirdPanelTest, TickerEntriesAddAndRemove) {
    show(new LowerThirdPanel(services));
    auto* add = find<QPushButton>("ticker-add");
    auto* text = find<QPlainTextEdit>("ticker-text");
    auto* title = find<QLineEdit>("ticker-title");
    EXPECT_FALSE(add->isEnabled());
    text->setPlainText("  \n ");
    EXPECT_FALSE(add->isEnabled()) << "blank text cannot be added";
    // The empty middle line is dropped from the count, which is why the row below says "2 lines"
    // and not three.
    text->setPlainText("Road closed\n\nService at ten");
    EXPECT_TRUE(add->isEnabled());
    title->setText("news");
    click("ticker-add");
    ASSERT_EQ(controller->tickerItems().size(), 1);
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_EQ(title->text(), "news") << "the title stays for the next entry";
    EXPECT_EQ(find<QLabel>("ticker-badge-0")->text(), "NEWS");
    EXPECT_EQ(find<QLabel>("ticker-lines-0")->text(), "2 lines");
    saveShot("ticker");
    // No take comes between the click and this text: a ticker entry goes on air as soon as it is
    // added.
    EXPECT_EQ(find<QLabel>("ticker-status")->text(), "Ticker is on air — remove every entry to take it off.");

    click("ticker-remove-0");
    EXPECT_TRUE(controller->tickerItems().isEmpty());
    EXPECT_FALSE(has("ticker-item-0"));
    EXPECT_EQ(find<QLabel>("ticker-status")->text(), "Nothing on the ticker. Add an entry and it goes on air.");
}

TEST_F(LowerThirdPanelTest, DesignAndLogoGoToTheController) {
    show(new LowerThirdPanel(services));
    click("design-gold");
    EXPECT_EQ(controller->lowerThirdStyle(), "gold");
    EXPECT_FALSE(has("lt-logo-clear"));
    // The answer has to be set before the click, because the dialog is asked for and answered
    // while the click is handled.
    answerDialog({"/nowhere/church-logo.png"});
    click("lt-logo-choose");
    EXPECT_EQ(lastRequest.title, "Choose a logo");
    // The path names no real file, and the controller keeps it as given; the label shows just the
    // part after the last slash.
    EXPECT_EQ(controller->lowerThirdLogoPath(), "/nowhere/church-logo.png");
    EXPECT_EQ(find<QLabel>("lt-logo-name")->text(), "church-logo.png");
    EXPECT_TRUE(has("lt-logo-clear"));
    click("lt-logo-clear");
    EXPECT_TRUE(controller->lowerThirdLogoPath().isEmpty());
    // An empty answer stands for a cancelled dialog. The logo was cleared just before, so the path
    // must stay empty.
    answerDialog({});
    click("lt-logo-choose");
    EXPECT_TRUE(controller->lowerThirdLogoPath().isEmpty()) << "a cancelled dialog changes nothing";
}

}  // namespace
