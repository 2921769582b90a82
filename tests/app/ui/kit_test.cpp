/*
 * Drives the widgets and helpers of the kit with made-up clicks, keys and drags, and checks what
 * they report, show and answer. Dialogs block their caller, so those tests first arm a timer that
 * acts on the dialog from inside its own event loop. Notices run on a manual clock, and work that
 * is put off to a later turn is brought on by processing events by hand. The language and the URL
 * handler belong to the whole process, so a test that changes one puts it back before it ends. The
 * moc include at the end is needed because a class with Q_OBJECT is declared in this source.
 */
#include "models/channel.h"
#include "services/playout/playlist.h"
#include "support/manual_clock.h"
#include "ui/kit/channel_avatar.h"
#include "ui/kit/choice_cards.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/switch.h"
#include "ui/kit/website.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/divider.h"
#include "ui/kit/icon.h"
#include "ui/kit/initials.h"
#include "ui/kit/labelled_field.h"
#include "ui/kit/notice.h"
#include "ui/kit/pill.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/reorder_column.h"
#include "ui/kit/repeat_button.h"
#include "ui/kit/row_or_column_layout.h"
#include "ui/kit/section_title.h"
#include "ui/text/app_locale.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

// Two buttons side by side while both fit at their preferred widths (with equal shares, while
// each share holds the wider one), one above the other below that; the layout never asks for
// more than the wider button.
TEST(RowOrColumnLayout, SideBySideOnlyWhileBothFit) {
    for (const auto widths : {RowOrColumnLayout::Widths::equal, RowOrColumnLayout::Widths::natural}) {
        QWidget box;
        auto* layout = new RowOrColumnLayout(&box, 8, widths);
        auto* first = new QPushButton(QStringLiteral("Present directly"), &box);
        auto* second = new QPushButton(QStringLiteral("End the presentation now"), &box);
        layout->addWidget(first);
        layout->addWidget(second);
        const int widest = std::max(first->sizeHint().width(), second->sizeHint().width());
        // The least width for a row. With preferred widths of 100 and 160 and the gap of 8, equal
        // shares need 2 * 160 + 8 = 328, natural widths 100 + 8 + 160 = 268.
        const int both = widths == RowOrColumnLayout::Widths::equal ? 2 * widest + 8
                                                                     : first->sizeHint().width() + 8 + second->sizeHint().width();
        const int wider = std::max(first->minimumSizeHint().width(), second->minimumSizeHint().width());
        EXPECT_EQ(layout->minimumSize().width(), wider);
        EXPECT_GE(layout->sizeHint().width(), both);

        // `both` is the exact turning point: at that width the buttons still share a row, one
        // pixel less puts them in a column. The last case is the smallest width the layout may be
        // given.
        const struct { int width; bool row; } cases[] = {{both + 40, true}, {both, true}, {both - 1, false}, {wider, false}};
        for (const auto& c : cases) {
            // The box is never shown, so the test sets the geometry itself, with the height the
            // layout asks for at that width.
            box.resize(c.width, layout->heightForWidth(c.width));
            layout->setGeometry(box.rect());
            EXPECT_EQ(layout->inRowAt(c.width), c.row) << c.width;
            EXPECT_EQ(first->geometry().top() == second->geometry().top(), c.row) << c.width;
            // QRect::right() is left + width - 1, so the last pixel inside a box of width w is w -
            // 1.
            EXPECT_LE(second->geometry().right(), c.width - 1) << c.width;
            EXPECT_LE(first->geometry().right(), c.width - 1) << c.width;
            EXPECT_GE(second->width(), second->sizeHint().width()) << "the longer text is never squeezed, at " << c.width;
            if (!c.row) {
                EXPECT_GE(second->geometry().top(), first->geometry().bottom()) << c.width;
            }
            if (widths == RowOrColumnLayout::Widths::equal && !c.row) {
                EXPECT_EQ(first->width(), c.width);
            }
            // Compares the height with one button plus 4 pixels of slack: a row stays within that,
            // a column of two buttons goes past it.
            EXPECT_EQ(layout->heightForWidth(c.width) > first->sizeHint().height() + 4, !c.row) << c.width;
        }
        second->hide();
        // This width holds the first button alone, so it can count as a row only if the hidden one
        // adds neither its width nor the gap.
        EXPECT_TRUE(layout->inRowAt(first->sizeHint().width())) << "a hidden widget takes no room";
    }
}

TEST(Initials, Table) {
    // The first characters of the first two words, in upper case: "  my   tv  channel " has the
    // words my, tv and channel and gives "MT". One word gives one letter, and a name without words
    // gives "?". Some literals are cut in two because a hex escape takes in every hex digit after
    // it: in "\x80" "B" and "\x83" "channel" the B and the c would otherwise become part of the
    // escape.
    const struct { const char* name; const char* initials; } cases[] = {
        {"  my   tv  channel ", "MT"},
        {"tv", "T"},
        {"   ", "?"},
        {"", "?"},
        {"\t\nnews\t24\n", "N2"},
        {"élan vital", "ÉV"},
        {"\xF0\x9D\x90\x80lpha beta", "\xF0\x9D\x90\x80" "B"},  // a first character outside the BMP stays whole
        {"\xF0\x9F\x8E\xA5 studio", "\xF0\x9F\x8E\xA5S"},
        // Any Unicode white space separates words: no-break, em, thin, ideographic spaces.
        {"my\xC2\xA0tv channel", "MT"},
        {"my\xE2\x80\x83" "tv\xE2\x80\x83" "channel", "MT"},
        {"\xC2\xA0 my \xE2\x80\x89 tv\xC2\xA0", "MT"},
        {"my\xE3\x80\x80tv", "MT"},
        {"\xC2\xA0\xE2\x80\x83", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

TEST(ChannelAvatar, ShowsInitialsWithoutALogo) {
    Channel channel;
    channel.name = QStringLiteral("  my   tv  channel ");
    ChannelAvatar avatar(channel, 48);
    EXPECT_EQ(avatar.initialsText(), QStringLiteral("MT"));
    EXPECT_FALSE(avatar.showsLogo());
    EXPECT_EQ(avatar.size(), QSize(48, 48));
}

// The order of the members matters. They are destroyed from the last to the first, so the window
// goes before the clock and takes the host, its child, with it; the host never outlives the clock
// it was given.
class Notices : public testing::Test {
protected:
    ManualClock clock;
    QWidget window;
    NoticeHost* host = new NoticeHost(clock, &window);
    void SetUp() override {
        window.resize(800, 600);
        window.show();
    }
};

TEST_F(Notices, PlainStaysThreeSecondsErrorFive) {
    host->show(QStringLiteral("Saved"), false);
    EXPECT_TRUE(host->showing());
    // Time moves only through advance(), so the limit can be checked to the millisecond: still
    // there at 2999, gone at 3000.
    clock.advance(2999);
    EXPECT_TRUE(host->showing());
    clock.advance(1);
    EXPECT_FALSE(host->showing());

    host->show(QStringLiteral("Could not save"), true);
    EXPECT_TRUE(host->isError());
    clock.advance(4999);
    EXPECT_TRUE(host->showing());
    clock.advance(1);
    EXPECT_FALSE(host->showing());
}

// Receives the URLs the desktop would open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name "open" through the meta-object, so renaming it means changing the string
    // given to setUrlHandler too.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(Notices, TheMakerWebsiteOpensOrSaysWhyNot) {
    UrlSink sink;
    // While this handler is set, https addresses go to the sink and no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    ui::openCorvaneWebsite(&window);
    // The handler is registered for the whole process and points at a local object, so it has to
    // go before the sink does. It also clears the way for the second call below.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(sink.opened.size(), 1);
    EXPECT_EQ(sink.opened.first(), ui::makerWebsite());
    EXPECT_FALSE(host->showing());

    // No browser at all (the offscreen platform opens nothing).
    ui::openCorvaneWebsite(&window);
    ASSERT_TRUE(host->showing());
    EXPECT_TRUE(host->isError());
    EXPECT_EQ(host->text(), QStringLiteral("Could not open ") + ui::makerWebsite().host());
}

TEST_F(Notices, ANewNoticeReplacesTheCurrentOneAndItsTime) {
    // Given the window and not the host, showSnack must find the host that is already there; the
    // count at the end shows that no second one was made. Without a third argument the notice is a
    // plain one.
    ui::showSnack(&window, QStringLiteral("first"), true);
    clock.advance(1000);
    ui::showSnack(&window, QStringLiteral("second"));
    EXPECT_EQ(host->text(), QStringLiteral("second"));
    EXPECT_FALSE(host->isError());
    // The second notice has its own 3 s, not what was left of the first one's 5 s.
    clock.advance(2999);
    EXPECT_TRUE(host->showing());
    clock.advance(1);
    EXPECT_FALSE(host->showing());
    EXPECT_EQ(window.findChildren<NoticeHost*>().size(), 1);
}

// Runs `act` on the dialog once it is open.
void whenDialogOpens(std::function<void(QDialog*)> act) {
    // Call this before the blocking call that opens the dialog: the timer fires inside the
    // dialog's own event loop. The polling ends only when a visible modal dialog is found, so each
    // call needs one dialog to follow it, or it would act on the next one that opens.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before `act` runs, because `act` may itself process events and would otherwise
        // be entered again. deleteLater keeps the timer, and with it the stored copy of `act`,
        // until the callback has returned.
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

TEST(Confirm, OnlyTheYesButtonAnswersTrue) {
    // The buttons are found by object name, so "confirmYes" and "confirmNo" are names the dialog
    // has to keep. The last three ways close it without any button and must count as a no.
    const struct { const char* how; std::function<void(QDialog*)> act; bool answer; } cases[] = {
        {"yes", [](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("confirmYes"))->click(); }, true},
        {"no", [](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("confirmNo"))->click(); }, false},
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"closed", [](QDialog* d) { d->close(); }, false},
        {"dismissed", [](QDialog* d) { d->reject(); }, false},
    };
    for (const auto& c : cases) {
        whenDialogOpens(c.act);
        EXPECT_EQ(ui::confirm(nullptr, QStringLiteral("Remove the app lock?"), QStringLiteral("Remove"),
                              QStringLiteral("The studio will open without a PIN."), QStringLiteral("Keep lock")),
                  c.answer)
            << c.how;
    }
}

// Enter answers yes to a plain question and no to a destructive one, wherever the focus is;
// only a deliberate press of the action confirms it.
TEST(Confirm, EnterNeverConfirmsADestructiveAction) {
    auto yes = [](QDialog* d) { return d->findChild<QPushButton*>(QStringLiteral("confirmYes")); };
    // In the row "enter on the focused action" the key goes to the yes button itself, and the
    // answer is still false. The row after it presses the same button by click() and gets true.
    const struct { const char* how; bool destructive; std::function<void(QDialog*)> act; bool answer; } cases[] = {
        {"enter, plain", false, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true},
        {"enter, destructive", true, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, false},
        {"keypad enter, destructive", true, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier); },
         false},
        {"enter on the focused action", true,
         [yes](QDialog* d) {
             yes(d)->setFocus();
             QTest::keyClick(yes(d), Qt::Key_Return);
         },
         false},
        {"action pressed", true, [yes](QDialog* d) { yes(d)->click(); }, true},
    };
    for (const auto& c : cases) {
        bool noIsDefault = false;
        // Capturing by reference works because the confirm call below does not return before the
        // dialog is done, so `c` and `noIsDefault` are still there when the timer fires.
        whenDialogOpens([&](QDialog* d) {
            // Read before acting, since the action may close the dialog.
            noIsDefault = d->findChild<QPushButton*>(QStringLiteral("confirmNo"))->isDefault();
            c.act(d);
            if (d->isVisible()) d->reject();  // the key did nothing: no answer
        });
        const bool answer = c.destructive
                                ? ui::confirmDestructive(nullptr, QStringLiteral("End the broadcast?"),
                                                         QStringLiteral("End broadcast"), QString(), QStringLiteral("Keep going"))
                                : ui::confirm(nullptr, QStringLiteral("Go live now?"), QStringLiteral("Go live"));
        EXPECT_EQ(answer, c.answer) << c.how;
        // The default button is what Enter falls to: the no button in a destructive question, but
        // not in a plain one.
        EXPECT_EQ(noIsDefault, c.destructive) << c.how;
    }
}

TEST(Confirm, TextsAreLookedUp) {
    // The language is set before the dialog is built and put back before the checks, so a failure
    // here does not leave later tests in French.
    AppLocale::instance().set(QStringLiteral("fr"));
    QString noText;
    QString yesText;
    whenDialogOpens([&](QDialog* d) {
        noText = d->findChild<QPushButton*>(QStringLiteral("confirmNo"))->text();
        yesText = d->findChild<QPushButton*>(QStringLiteral("confirmYes"))->text();
        d->reject();
    });
    ui::confirm(nullptr, QStringLiteral("Delete"), QStringLiteral("Delete"));
    AppLocale::instance().set(QStringLiteral("en"));
    // No text was passed for the no button, so its default text must be looked up as well.
    EXPECT_EQ(noText, QStringLiteral("Annuler"));
    EXPECT_EQ(yesText, QStringLiteral("Supprimer"));
}

TEST(PromptText, AnswersTheTextExactlyAsTyped) {
    // An empty optional means cancelled, which differs from a saved empty text. The number of
    // lines picks the kind of field: a QLineEdit for 1 and a QPlainTextEdit for 4, both under the
    // name "promptField".
    const struct { const char* how; int maxLines; std::function<void(QDialog*)> act; std::optional<QString> answer; } cases[] = {
        {"spaces kept", 1,
         [](QDialog* d) {
             // The field opens with the initial text "Main", so it is cleared before typing.
             auto* field = d->findChild<QLineEdit*>(QStringLiteral("promptField"));
             field->clear();
             QTest::keyClicks(field, QStringLiteral("  Studio A  "));
             d->findChild<QPushButton*>(QStringLiteral("promptSave"))->click();
         },
         QStringLiteral("  Studio A  ")},
        {"cleared then saved", 1,
         [](QDialog* d) {
             d->findChild<QLineEdit*>(QStringLiteral("promptField"))->clear();
             d->findChild<QPushButton*>(QStringLiteral("promptSave"))->click();
         },
         QString()},
        {"initial kept", 1, [](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("promptSave"))->click(); },
         QStringLiteral("Main")},
        {"cancel", 1, [](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("promptCancel"))->click(); }, std::nullopt},
        {"escape", 1, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
        {"several lines", 4,
         [](QDialog* d) {
             auto* area = d->findChild<QPlainTextEdit*>(QStringLiteral("promptField"));
             area->setPlainText(QStringLiteral(" line one\nline two "));
             d->findChild<QPushButton*>(QStringLiteral("promptSave"))->click();
         },
         QStringLiteral(" line one\nline two ")},
    };
    for (const auto& c : cases) {
        whenDialogOpens(c.act);
        const auto answer = ui::promptText(nullptr, QStringLiteral("Main"), QStringLiteral("Rename"), QStringLiteral("Name"), c.maxLines);
        EXPECT_EQ(answer.has_value(), c.answer.has_value()) << c.how;
        // Either side may be without a value, and the check above does not stop the test, so both
        // are tested before they are read.
        if (answer && c.answer) {
            // QString treats null and empty as equal, so the row that saves a cleared field
            // accepts either form of empty text.
            EXPECT_EQ(*answer, *c.answer) << c.how;
            EXPECT_FALSE(answer->isNull() && !c.answer->isNull()) << c.how;
        }
    }
}

// Once the window system has made the dialog the active window (it does so shortly after the
// dialog shows, and not at the same moment for the first window of the process), the field has
// the keyboard without a click.
TEST(PromptText, FieldHasFocusAtOnce) {
    bool active = false;
    bool focused = false;
    whenDialogOpens([&](QDialog* d) {
        // Processes events while it waits, inside the timer's callback and with the dialog still
        // open. The focus is read only afterwards, because a widget has the keyboard only in an
        // active window.
        active = QTest::qWaitForWindowActive(d);
        focused = d->findChild<QLineEdit*>(QStringLiteral("promptField"))->hasFocus();
        d->reject();
    });
    ui::promptText(nullptr, QStringLiteral("x"), QStringLiteral("Rename"));
    // Fatal, since the focus says nothing if the window never became active.
    ASSERT_TRUE(active);
    EXPECT_TRUE(focused);
}

TEST(ChoiceCards, ATapOnTheSelectedCardReportsItAgain) {
    ChoiceCards cards({{QStringLiteral("dark"), QStringLiteral("dark_mode"), QStringLiteral("Dark")},
                       {QStringLiteral("light"), QStringLiteral("light_mode"), QStringLiteral("Light")}},
                      QStringLiteral("dark"));
    cards.resize(300, 80);
    cards.show();
    QList<QVariant> reported;
    QObject::connect(&cards, &ChoiceCards::changed, [&](const QVariant& v) { reported.append(v); });
    // Card 0 is selected from the start, so already the first click lands on a selected card. Both
    // clicks must be reported, the second not dropped as a repeat.
    QTest::mouseClick(cards.card(0), Qt::LeftButton);
    QTest::mouseClick(cards.card(0), Qt::LeftButton);
    QTest::mouseClick(cards.card(1), Qt::LeftButton);
    EXPECT_EQ(reported, (QList<QVariant>{QStringLiteral("dark"), QStringLiteral("dark"), QStringLiteral("light")}));
    EXPECT_EQ(cards.selected(), QVariant(QStringLiteral("dark")));  // the owner decides what is selected
}

TEST(LabelledField, CaptionThenFieldInTheColumnTheCaptionNamingTheField) {
    // Run once with an empty text and once with a given one, since everything but the field's own
    // text must come out the same.
    for (const QString& text : {QString(), QStringLiteral("Phone")}) {
        QWidget box;
        auto* column = new QVBoxLayout(&box);
        QLineEdit* field = ui::labelledField(QStringLiteral("Pairing code"), QStringLiteral("sender-code"), text, column, &box);
        ASSERT_EQ(column->count(), 2);
        auto* caption = qobject_cast<QLabel*>(column->itemAt(0)->widget());
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(column->itemAt(1)->widget(), field);
        EXPECT_EQ(caption->text(), QStringLiteral("Pairing code"));
        EXPECT_EQ(caption->property("role").toString(), QStringLiteral("fieldLabel"));
        // The buddy ties the caption to the field for the keyboard, so that a shortcut in the
        // caption would move the focus there. The accessible name gives the same words to screen
        // readers.
        EXPECT_EQ(caption->buddy(), field);
        EXPECT_EQ(field->parent(), &box);
        EXPECT_EQ(field->objectName(), QStringLiteral("sender-code"));
        EXPECT_EQ(field->accessibleName(), QStringLiteral("Pairing code"));
        EXPECT_EQ(field->text(), text);
    }
}

TEST(Divider, AFrameTheStyleSheetDrawsAsARule) {
    QWidget box;
    QFrame* line = ui::divider(&box);
    EXPECT_EQ(line->parent(), &box);
    EXPECT_EQ(line->property("role").toString(), QStringLiteral("divider"));
}

TEST(SectionTitle, LookedUpThenUpperCase) {
    AppLocale::instance().set(QStringLiteral("fr"));
    SectionTitle title(QStringLiteral("Overlays"));
    AppLocale::instance().set(QStringLiteral("en"));
    SectionTitle english(QStringLiteral("Bumpers & idents"));
    // Read after the language has gone back to English and still French: the title keeps the text
    // it looked up when it was made. The upper case is applied to the translation, "Habillage",
    // not to the key.
    EXPECT_EQ(title.shownText(), QStringLiteral("HABILLAGE"));
    EXPECT_EQ(english.shownText(), QStringLiteral("BUMPERS & IDENTS"));
}

TEST(RepeatButton, CyclesThePlaylistAndShowsItsMode) {
    Playlist playlist(QStringLiteral("p1"), QStringLiteral("Evening"), RepeatMode::off);
    RepeatButton button(&playlist);
    // Three clicks go round once, from off to all, to one and back to off. The mode is read from
    // the playlist, so the button must change the playlist and not just its own look.
    const struct { RepeatMode mode; const char* tip; } cycle[] = {
        {RepeatMode::all, "Repeating this playlist"}, {RepeatMode::one, "Repeating this clip"}, {RepeatMode::off, "Repeat is off"}};
    EXPECT_EQ(button.toolTip(), QStringLiteral("Repeat is off"));
    for (const auto& step : cycle) {
        button.click();
        EXPECT_EQ(playlist.repeatMode(), step.mode);
        EXPECT_EQ(button.toolTip(), QString::fromLatin1(step.tip));
    }
}

TEST(DeckCard, OnlyATappableCardReportsTaps) {
    for (bool tappable : {false, true}) {
        DeckCard card;
        card.resize(200, 100);
        card.setTappable(tappable);
        card.show();
        int taps = 0;
        QObject::connect(&card, &DeckCard::tapped, [&] { ++taps; });
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 50));
        // The right button must not tap even a tappable card, so two clicks give at most one tap.
        QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(100, 50));
        EXPECT_EQ(taps, tappable ? 1 : 0);
    }
}

// A tappable card with the focus taps on Space, Return and Enter as on a click: once for a key
// held down, not with another modifier, not for a key a control inside it passed on, and a plain
// card never.
TEST(DeckCard, SpaceReturnAndEnterTapAFocusedTappableCard) {
    // Says where the key is sent. With `field` it goes to the line edit inside the card, which
    // lets Return pass on to its parent, so the card sees a key that was not meant for it.
    enum class Focus { card, field };
    const struct {
        const char* name;
        bool tappable;
        Focus focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool held;
        int taps;
    } cases[] = {
        {"Space", true, Focus::card, Qt::Key_Space, Qt::NoModifier, false, 1},
        {"Return", true, Focus::card, Qt::Key_Return, Qt::NoModifier, false, 1},
        {"Enter", true, Focus::card, Qt::Key_Enter, Qt::KeypadModifier, false, 1},
        {"Space held down", true, Focus::card, Qt::Key_Space, Qt::NoModifier, true, 1},
        {"Ctrl+Return", true, Focus::card, Qt::Key_Return, Qt::ControlModifier, false, 0},
        {"A", true, Focus::card, Qt::Key_A, Qt::NoModifier, false, 0},
        {"Return passed on by a field in the card", true, Focus::field, Qt::Key_Return, Qt::NoModifier, false, 0},
        {"Space on a plain card", false, Focus::card, Qt::Key_Space, Qt::NoModifier, false, 0},
    };
    for (const auto& c : cases) {
        QWidget window;
        auto* card = new DeckCard(&window);
        auto* field = new QLineEdit(card);
        card->body()->addWidget(field);
        card->setTappable(c.tappable);
        card->setFocusPolicy(Qt::StrongFocus);  // a plain card too, to show it is not the focus that taps
        window.resize(240, 120);
        window.show();
        window.activateWindow();
        // Focus needs an active window, so going on without one would make the checks below fail
        // for the wrong reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
        QWidget* focused = c.focus == Focus::card ? static_cast<QWidget*>(card) : field;
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus()) << c.name;
        int taps = 0;
        QObject::connect(card, &DeckCard::tapped, [&] { ++taps; });
        const QString text = c.key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        // A held key is three presses and one release. Only the first press is a real one; the
        // next two carry the auto-repeat flag (i > 0) and must not tap again.
        for (int i = 0; i < (c.held ? 3 : 1); ++i) {
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text, i > 0);
            QApplication::sendEvent(focused, &press);
        }
        // Sent before counting, so the result holds whether the card taps on the press or on the
        // release.
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, text);
        QApplication::sendEvent(focused, &release);
        EXPECT_EQ(taps, c.taps) << c.name;
    }
}

// Choice cards are cards: Return and Enter pick one as Space and a click do.
TEST(ChoiceCards, SpaceReturnAndEnterPickTheFocusedCard) {
    ChoiceCards cards({{QStringLiteral("dark"), QStringLiteral("dark_mode"), QStringLiteral("Dark")},
                       {QStringLiteral("light"), QStringLiteral("light_mode"), QStringLiteral("Light")}},
                      QStringLiteral("dark"));
    cards.resize(300, 80);
    cards.show();
    cards.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cards));
    QList<QVariant> reported;
    QObject::connect(&cards, &ChoiceCards::changed, [&](const QVariant& v) { reported.append(v); });
    // Card 1 is not the selected one, and reporting it does not select it, so each of the three
    // keys reports "light" afresh.
    cards.card(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cards.card(1), Qt::Key_Space);
    QTest::keyClick(cards.card(1), Qt::Key_Return);
    QTest::keyClick(cards.card(1), Qt::Key_Enter, Qt::KeypadModifier);
    const QVariant light(QStringLiteral("light"));
    EXPECT_EQ(reported, (QList<QVariant>{light, light, light}));
}

TEST(Switch, ClickAndSpaceToggle) {
    Switch toggle;
    toggle.show();
    QList<bool> seen;
    QObject::connect(&toggle, &Switch::toggled, [&](bool on) { seen.append(on); });
    QTest::mouseClick(&toggle, Qt::LeftButton);
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    // A new switch is off: the click turns it on and reports true, then Space turns it off and
    // reports false.
    EXPECT_EQ(seen, (QList<bool>{true, false}));
}

TEST(ReorderColumn, ADropReportsTheOldIndexAndTheGapUnlessItIsTheRowsOwnPlace) {
    struct Case {
        int row;
        int gap;  // dropped just above row `gap`, or below the last row when it is the count
        QList<QPair<int, int>> reported;
    };
    // Gaps are counted with the dragged row still in place. Row 0 dropped at gap 2 is reported as
    // (0, 2), although it would end up at index 1 once taken out. A row's own place has two gaps,
    // the one above and the one below it: for row 1 those are 1 and 2, and neither is reported.
    const QList<Case> cases = {
        {0, 3, {{0, 3}}}, {2, 0, {{2, 0}}}, {1, 0, {{1, 0}}}, {0, 2, {{0, 2}}},
        {1, 1, {}},       {1, 2, {}},       {2, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("row %1 to gap %2").arg(c.row).arg(c.gap).toStdString());
        QWidget window;
        auto* column = new ReorderColumn(8, &window);
        (new QVBoxLayout(&window))->addWidget(column);
        for (int i = 0; i < 3; ++i) {
            auto* row = new QWidget;
            row->setFixedHeight(40);
            auto* handle = new QWidget(row);
            handle->setGeometry(0, 0, 30, 40);
            column->addRow(row, handle);
        }
        window.resize(300, 200);
        window.show();
        QCoreApplication::processEvents();
        QList<QPair<int, int>> reported;
        QObject::connect(column, &ReorderColumn::moved, [&](int from, int gap) { reported.append({from, gap}); });

        // The handle is the only child widget of its row, so the first one found is the handle.
        QWidget* handle = column->row(c.row)->findChildren<QWidget*>().first();
        // Two pixels inside the top edge of row `gap` lies in its upper half, which means above
        // that row. For the gap after the last row the point is two pixels inside that row's
        // bottom edge instead.
        const int y = c.gap < column->count() ? column->row(c.gap)->geometry().top() + 2
                                              : column->row(column->count() - 1)->geometry().bottom() - 2;
        // The mouse events are sent to the handle, so the point is turned from the column's
        // coordinates into the handle's. It may well lie outside the handle, as it does in a real
        // drag, where the pressed widget keeps getting the moves.
        const QPoint drop = handle->mapFrom(column, QPoint(10, y));
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(10, 10));
        // The drag counts from the press on, before any move.
        EXPECT_TRUE(column->dragging());
        QTest::mouseMove(handle, drop);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, drop);
        EXPECT_FALSE(column->dragging());
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(column->count(), 3) << "the column moves nothing itself";
    }
}

TEST(ReorderColumn, ClearRemovesEveryRowAndAnyDrag) {
    ReorderColumn column(6);
    // A QPointer turns null when its widget is destroyed, which is how the end of the test sees
    // that the row is gone.
    QPointer<QWidget> row = new QWidget;
    auto* handle = new QWidget(row);
    column.addRow(row, handle);
    // A row may come without a handle.
    column.addRow(new QWidget, nullptr);
    column.show();
    QTest::mousePress(handle, Qt::LeftButton);
    // The mouse button is still down here, so clear() has to end the drag as well as drop the
    // rows.
    column.clear();
    EXPECT_EQ(column.count(), 0);
    EXPECT_FALSE(column.dragging());
    // No event loop is running that would carry out deferred deletions, and processEvents() leaves
    // them waiting, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(row);
}

TEST(PanelRefresh, ManyChangesBeforeTheNextTurnMakeOneRedrawAndNoneOnceTheOwnerIsGone) {
    // On the heap so that the test can end the owner's life midway. The refresh is made with this
    // owner, so its pointer is not used after the reset.
    auto owner = std::make_unique<QObject>();
    QObject source;
    int redraws = 0;
    // Declared before it is made because the redraw function captures it by reference. It is set
    // by the time the first redraw runs, since nothing is redrawn while it is being constructed.
    PanelRefresh* refresh = nullptr;
    refresh = new PanelRefresh(
        [&] {
            ++redraws;
            if (redraws == 1) refresh->schedule();  // a change made by the redraw itself is followed once more
        },
        owner.get());
    refresh->follow(&source, &QObject::objectNameChanged);
    refresh->follow(static_cast<QObject*>(nullptr), &QObject::objectNameChanged);  // a missing model is skipped
    source.setObjectName(QStringLiteral("a"));
    source.setObjectName(QStringLiteral("b"));
    // The third request in the same turn, after two name changes. Together they make one redraw,
    // and the request made by that redraw adds a second, hence the 2 below.
    refresh->schedule();
    EXPECT_EQ(redraws, 0) << "nothing runs before the event loop turns";
    QCoreApplication::processEvents();
    // The first call runs the redraw, which schedules once more; this one gives that follow-up a
    // turn of its own.
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 2);

    refresh->schedule();
    refresh->flush();
    EXPECT_EQ(redraws, 3) << "flush redraws a waiting refresh at once";
    QCoreApplication::processEvents();
    // The waiting refresh was used up by the first flush, so neither the turn of the event loop
    // nor a flush with nothing waiting may redraw again.
    refresh->flush();
    EXPECT_EQ(redraws, 3) << "and nothing is left waiting";

    // Leaves a refresh waiting at the moment the owner goes, so the redraw must be dropped and not
    // run late.
    source.setObjectName(QStringLiteral("c"));
    owner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 3);
}

TEST(EmptyState, IconTitleTextAndTheActionUnderThem) {
    // Made without a parent: the empty state takes the button over as its child, so it is deleted
    // with the box.
    auto* add = new QPushButton(QStringLiteral("Add media"));
    std::unique_ptr<QWidget> box(ui::emptyState(
        QStringLiteral("media-empty"), {QStringLiteral("video_library"), QStringLiteral("Build your programme"),
                                        QStringLiteral("Add video clips."), add}));
    EXPECT_EQ(box->objectName(), QStringLiteral("media-empty"));
    QStringList texts;
    // The icon is a label too, but one without text, so three labels give only two entries.
    // Joining text and role in one string checks both, along with their order.
    for (auto* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text() + QLatin1Char('/') + label->property("role").toString();
    EXPECT_EQ(box->findChildren<QLabel*>().size(), 3) << "the icon draws itself";
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Build your programme/title"),
                                  QStringLiteral("Add video clips./muted")}));
    EXPECT_EQ(add->parentWidget(), box.get());
    const int at = box->layout()->indexOf(add);
    EXPECT_EQ(at, box->layout()->count() - 1) << "the action comes last";
    EXPECT_EQ(box->layout()->itemAt(at)->alignment(), Qt::AlignHCenter);

    // The variant without an action gets a null button. Of the three numbers at the end, 60 must
    // come back as the top margin.
    std::unique_ptr<QWidget> plain(ui::emptyState(QStringLiteral("history-empty"),
                                                  {QStringLiteral("history"), QStringLiteral("No broadcasts yet"),
                                                   QStringLiteral("Every session you go live is logged here."), nullptr, 56, 60, 10}));
    EXPECT_EQ(plain->findChildren<QPushButton*>().size(), 0);
    EXPECT_EQ(plain->layout()->contentsMargins().top(), 60);
}

TEST(ClearLayout, EveryWidgetGoesAtOnceAlsoFromNestedLayouts) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* first = new QLabel(QStringLiteral("first"), &page);
    first->setObjectName(QStringLiteral("row"));
    column->addWidget(first);
    auto* nested = new QHBoxLayout;
    column->addLayout(nested);
    // Its parent is the page and not the nested layout, since layouts own no widgets. Clearing
    // just the outer items would leave this label on the page.
    auto* inner = new QLabel(QStringLiteral("inner"), &page);
    inner->setObjectName(QStringLiteral("row"));
    nested->addWidget(inner);
    // A stretch is a layout item without a widget, which must go too for the count to reach 0.
    column->addStretch(1);
    page.show();
    QPointer<QWidget> firstAlive = first, innerAlive = inner;

    ui::clearLayout(column);
    EXPECT_EQ(column->count(), 0);
    // The labels leave the page at once but are deleted later. A page rebuilt right away finds no
    // old rows by name, and a widget whose own handler clears the layout lives until that handler
    // has returned.
    EXPECT_TRUE(page.findChildren<QWidget*>(QStringLiteral("row")).isEmpty()) << "no name search finds them any more";
    EXPECT_TRUE(firstAlive && innerAlive) << "deleted only once the current event is done";
    EXPECT_FALSE(firstAlive->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstAlive);
    EXPECT_FALSE(innerAlive);
    ui::clearLayout(column);  // an empty layout stays empty
    // A null layout is accepted and nothing happens.
    ui::clearLayout(nullptr);
}

TEST(GlyphIcon, DrawsTheIconInItsColourAtTwiceTheSize) {
    // QRgb is written as alpha, red, green, blue, so FF at the front makes this colour opaque.
    const QIcon icon = ui::glyphIcon(QStringLiteral("add"), 20, QRgb(0xFF2080F0));
    ASSERT_FALSE(icon.isNull());
    // 20 by 20 at a device pixel ratio of 2 gives an image of 40 by 40 real pixels.
    const QImage image = icon.pixmap(QSize(20, 20), 2.0).toImage();
    EXPECT_EQ(image.size(), QSize(40, 40));
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Pixels at the glyph's edges are smoothed and partly see-through, so only fully
            // opaque ones can be held to the exact colour.
            if (qAlpha(pixel) < 255) continue;
            ++inked;
            EXPECT_EQ(pixel, 0xFF2080F0u);
        }
    // A blank image would pass the loop without a single comparison; this count rules that out.
    EXPECT_GT(inked, 20) << "the icon font draws the glyph";
    // The same blue with alpha 0x80, which is 128. The count takes pixels with an alpha from 1 to
    // 143, so the solid parts of the glyph fall within it.
    const QImage half = ui::glyphIcon(QStringLiteral("add"), 20, QRgb(0x802080F0)).pixmap(QSize(20, 20), 2.0).toImage();
    int seeThrough = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) seeThrough += qAlpha(half.pixel(x, y)) > 0 && qAlpha(half.pixel(x, y)) < 0x90;
    EXPECT_GT(seeThrough, 0) << "a colour's alpha is kept";
}

// A pill set again to what it shows asks for no new layout: the studio sets some at every
// meter reading, 25 times a second.
TEST(Pill, SettingWhatItShowsAsksForNoLayout) {
    QWidget parent;
    auto* row = new QHBoxLayout(&parent);
    auto* pill = new Pill(QStringLiteral("LIVE"), &parent);
    pill->setDot(true);
    pill->setForeground(QRgb(0xFFFF0000));
    row->addWidget(pill);
    parent.show();
    // Works off the layout requests from building and showing the window, so that counting starts
    // from a settled layout.
    QCoreApplication::processEvents();
    struct LayoutRequests : QObject {
        int count = 0;
        // Watches the parent, because a child that wants a new size has the request posted to the
        // widget whose layout holds it. Returning false lets the event go on, so the layout works
        // as usual.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++count;
            return false;
        }
    } requests;
    parent.installEventFilter(&requests);
    for (int i = 0; i < 5; ++i) {
        pill->setText(QStringLiteral("LIVE"));
        pill->setDot(true);
        pill->setForeground(QRgb(0xFFFF0000));
        // No background and no icon were ever set, so these two calls repeat the pill's starting
        // state.
        pill->setBackground(std::nullopt);
        pill->setIcon(QString());
        // Layout requests are posted, not sent, so they reach the filter only when events are
        // processed.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(requests.count, 0);
    // The counterpart to the loop: without it, a pill that never asked for a layout would pass as
    // well.
    pill->setText(QStringLiteral("GATE"));
    QCoreApplication::processEvents();
    EXPECT_GE(requests.count, 1) << "a new text still asks for its new size";
    EXPECT_EQ(pill->text(), QStringLiteral("GATE"));
}

}  // namespace

#include "kit_test.moc"
