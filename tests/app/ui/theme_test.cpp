#include "support/manual_clock.h"
#include "ui/theme/app_style.h"
#include "ui/theme/contrast.h"
#include "ui/theme/deck_colors.h"
#include "ui/theme/keyboard_focus.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/theme_mode.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>


namespace {

TEST(Palette, BothPalettesInTableOrder) {
    const QRgb dark[] = {0xFF0A0704, 0xFF120D07, 0xFF1B140C, 0xFFFBF7EF, 0xFFBBB1A2, 0xFF7D7366, 0xFF2A2117, 0xFFFFBF00, 0xFF2E2208,
                         0xFF1F1405, 0xFFFFBF00, 0xFFFF3B57, 0xFF2BD67B, 0xFFFF9F1C, 0xFFFF4D5E, 0xFF3B9DFF, 0xFFF07318};
    const QRgb light[] = {0xFFF7F1E5, 0xFFFFFFFF, 0xFFF2EADC, 0xFF1A1208, 0xFF5E5447, 0xFF8E8477, 0xFFE2D8C6, 0xFFFFBF00, 0xFFFFF4D6,
                          0xFF1F1405, 0xFF9C6206, 0xFFE31B49, 0xFF16A362, 0xFFD96B00, 0xFFD32F3F, 0xFF0D6FB2, 0xFFC25000};
    for (int i = 0; i < DeckColors::kCount; ++i) {
        EXPECT_EQ(DeckColors::dark().at(i), dark[i]) << i;
        EXPECT_EQ(DeckColors::light().at(i), light[i]) << i;
    }
    EXPECT_EQ(DeckColors::dark().accent, DeckColors::light().accent);
    EXPECT_EQ(DeckColors::dark().onAccent, DeckColors::light().onAccent);
}

TEST(Palette, LerpAtZeroHalfAndOne) {
    const DeckColors& d = DeckColors::dark();
    const DeckColors& l = DeckColors::light();
    EXPECT_EQ(d.lerp(l, 0), d);
    EXPECT_EQ(d.lerp(l, 1), l);
    const DeckColors half = d.lerp(l, 0.5);
    // (0x0A + 0xF7) / 2 = 128.5 -> 129, (0x07 + 0xF1) / 2 = 124, (0x04 + 0xE5) / 2 = 116.5 -> 117.
    EXPECT_EQ(half.background, 0xFF817C75u);
    EXPECT_EQ(half.accent, 0xFFFFBF00u);
    for (int i = 0; i < DeckColors::kCount; ++i) {
        EXPECT_NEAR(qRed(half.at(i)), (qRed(d.at(i)) + qRed(l.at(i))) / 2.0, 0.5) << i;
        EXPECT_NEAR(qBlue(half.at(i)), (qBlue(d.at(i)) + qBlue(l.at(i))) / 2.0, 0.5) << i;
    }
}

TEST(Palette, RolesOfTheStandardControls) {
    for (const DeckColors* d : {&DeckColors::dark(), &DeckColors::light()}) {
        const QPalette p = theme::buildPalette(*d);
        EXPECT_EQ(p.color(QPalette::Window).rgba(), d->background);
        EXPECT_EQ(p.color(QPalette::WindowText).rgba(), d->ink);
        EXPECT_EQ(p.color(QPalette::Base).rgba(), d->raised);
        EXPECT_EQ(p.color(QPalette::Highlight).rgba(), d->accent);
        EXPECT_EQ(p.color(QPalette::HighlightedText).rgba(), d->onAccent);
        // Hints are text: the faint role in the shade that reads on every plain background.
        EXPECT_EQ(p.color(QPalette::PlaceholderText).rgba(), theme::textColour(*d, d->faint));
        EXPECT_GE(theme::contrastRatio(p.color(QPalette::PlaceholderText).rgba(), d->raised), theme::kTextContrast);
        EXPECT_EQ(p.color(QPalette::Disabled, QPalette::ButtonText).rgba(), d->faint);
    }
}

// A disabled filled button shows faint text on raised, in both palettes.
TEST(Palette, DisabledFilledButtonIsFaintOnRaised) {
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    for (const DeckColors* d : {&DeckColors::dark(), &DeckColors::light()}) {
        theme::apply(app, *d);
        QPushButton button(QStringLiteral("Go live"));
        button.setEnabled(false);
        button.resize(160, 48);
        const QImage picture = button.grab().toImage();
        EXPECT_EQ(picture.pixel(80, 4), d->raised);
        bool faintFound = false;
        for (int x = 0; x < picture.width() && !faintFound; ++x) {
            for (int y = 0; y < picture.height() && !faintFound; ++y) faintFound = picture.pixel(x, y) == d->faint;
        }
        EXPECT_TRUE(faintFound);
        button.setEnabled(true);
        EXPECT_EQ(button.grab().toImage().pixel(80, 4), d->accent);
    }
    theme::apply(app, DeckColors::dark());
}

// A combo box is one rounded field: its arrow is drawn inside it, with no square button of its
// own painted over the rounded corner, in both palettes.
TEST(Palette, ComboArrowSitsInsideTheRoundedField) {
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    for (const DeckColors* d : {&DeckColors::dark(), &DeckColors::light()}) {
        theme::apply(app, *d);
        QComboBox combo;
        combo.addItems({QStringLiteral("8 s"), QStringLiteral("12 s")});
        combo.resize(120, 44);
        const QImage picture = combo.grab().toImage();
        // Inside the border, the arrow's column reads as the field itself above and below the arrow.
        const int x = picture.width() - 16;
        EXPECT_EQ(picture.pixel(x, 3), d->raised) << std::hex << picture.pixel(x, 3);
        EXPECT_EQ(picture.pixel(x, picture.height() - 4), d->raised) << std::hex << picture.pixel(x, picture.height() - 4);
        // The arrow itself: a shape that reads on the field in the right-hand part, wider at its
        // top row than at its bottom one (it points down).
        QList<int> rowWidths;
        for (int py = 8; py < picture.height() - 8; ++py) {
            int width = 0;
            for (int px = picture.width() - 26; px < picture.width() - 4; ++px)
                width += theme::contrastRatio(picture.pixel(px, py) | 0xFF000000u, d->raised) > 2.0 ? 1 : 0;
            if (width > 0) rowWidths.append(width);
        }
        ASSERT_GE(rowWidths.size(), 3);
        EXPECT_GT(rowWidths.first(), rowWidths.last() + 2);
    }
    theme::apply(app, DeckColors::dark());
}

TEST(ThemeMode, ModeChoosesThePalette) {
    using theme::Brightness;
    const struct { ThemeMode mode; Brightness system; Brightness shown; } cases[] = {
        {ThemeMode::dark, Brightness::light, Brightness::dark},
        {ThemeMode::light, Brightness::dark, Brightness::light},
        {ThemeMode::system, Brightness::dark, Brightness::dark},
        {ThemeMode::system, Brightness::light, Brightness::light},
    };
    for (const auto& c : cases) EXPECT_EQ(theme::brightnessFor(c.mode, c.system), c.shown);
    QPalette bright;
    bright.setColor(QPalette::Window, QColor(240, 240, 240));
    EXPECT_EQ(theme::brightnessOfPalette(bright), Brightness::light);
    bright.setColor(QPalette::Window, QColor(30, 30, 30));
    EXPECT_EQ(theme::brightnessOfPalette(bright), Brightness::dark);
}

TEST(ThemeController, ChangeAnimatesOver200MsThroughMixedPalettes) {
    ManualClock clock;
    QList<DeckColors> applied;
    theme::Brightness system = theme::Brightness::light;
    ThemeController themes(clock, [&](const DeckColors& c) { applied.append(c); }, [&] { return system; });
    themes.start(ThemeMode::dark);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied.last(), DeckColors::dark());

    themes.setMode(ThemeMode::dark);  // unchanged: nothing to apply
    clock.advance(500);
    EXPECT_EQ(applied.size(), 1);

    themes.setMode(ThemeMode::system);  // the system is light
    EXPECT_TRUE(themes.animating());
    clock.advance(ThemeController::kAnimationMs / 2);
    ASSERT_GE(applied.size(), 2);
    EXPECT_NE(applied.last(), DeckColors::dark());
    EXPECT_NE(applied.last(), DeckColors::light());
    clock.advance(ThemeController::kAnimationMs / 2);
    EXPECT_FALSE(themes.animating());
    EXPECT_EQ(applied.last(), DeckColors::light());
    EXPECT_EQ(applied.size(), 1 + ThemeController::kSteps);
    EXPECT_EQ(themes.shown(), DeckColors::light());
}

// Text in a role colour reads on every plain background of both palettes, and accent-coloured
// text has its own colour.
TEST(Contrast, RoleColoursAsTextReadOnEveryBackground) {
    EXPECT_NEAR(theme::contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(theme::contrastRatio(0xFFFFBF00, 0xFFFFFFFF), 1.65, 0.01);
    EXPECT_EQ(theme::minimumTextContrast(18, true), 3.0);
    EXPECT_EQ(theme::minimumTextContrast(17.5, true), 4.5);
    EXPECT_EQ(theme::minimumTextContrast(24, false), 4.5);
    for (const DeckColors* d : {&DeckColors::dark(), &DeckColors::light()}) {
        for (QRgb role : {d->faint, d->muted, d->ok, d->warn, d->danger, d->live, d->info, d->accentText}) {
            const QRgb text = theme::textColour(*d, role);
            for (QRgb bg : {d->background, d->surface, d->raised})
                EXPECT_GE(theme::contrastRatio(text, bg), 4.5) << std::hex << role << " on " << bg;
        }
        // Colours that already read stay as they are.
        EXPECT_EQ(theme::textColour(*d, d->muted), d->muted);
        EXPECT_GE(theme::contrastRatio(d->onAccent, d->ok), 4.5);
        EXPECT_GE(theme::contrastRatio(d->onAccent, d->accent), 4.5);
    }
    EXPECT_EQ(DeckColors::light().accentText, 0xFF9C6206u);
    const QString light = theme::buildStyleSheet(DeckColors::light());
    // Accent-coloured labels in accentText (a shade darker where the page background needs it),
    // never in the accent itself.
    const QRgb accentLabel = theme::textColour(DeckColors::light(), DeckColors::light().accentText);
    EXPECT_NE(accentLabel, DeckColors::light().accent);
    EXPECT_TRUE(light.contains(QStringLiteral("QLabel[role=\"accent\"] { color: %1; }").arg(QColor::fromRgba(accentLabel).name())))
        << light.toStdString();
}

// Turning the wheel over a tab bar or a combo box on a page that scrolls scrolls the page and
// leaves the tab and the choice alone, also where the control has a style sheet of its own.
TEST(AppStyle, WheelOverTabsAndCombosScrollsThePage) {
    theme::installAppStyle(*qApp);
    for (bool ownSheet : {false, true}) {
        QScrollArea area;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* tabs = new QTabBar(content);
        for (const char* name : {"Lower third", "Ticker", "Clock"}) tabs->addTab(QString::fromLatin1(name));
        auto* combo = new QComboBox(content);
        combo->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        if (ownSheet) {
            tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px; }"));
            combo->setStyleSheet(QStringLiteral("QComboBox { padding: 4px; }"));
        }
        column->addWidget(tabs);
        column->addWidget(combo);
        column->addSpacing(3000);
        area.setWidget(content);
        area.resize(400, 300);
        area.show();
        QCoreApplication::processEvents();
        ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
        for (QWidget* target : {static_cast<QWidget*>(tabs), static_cast<QWidget*>(combo)}) {
            const int before = area.verticalScrollBar()->value();
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            EXPECT_GT(area.verticalScrollBar()->value(), before) << target->metaObject()->className() << " " << ownSheet;
        }
        EXPECT_EQ(tabs->currentIndex(), 0) << ownSheet;
        EXPECT_EQ(combo->currentIndex(), 0) << ownSheet;
    }
}

// A slider the operator has not picked lets the wheel scroll the page past it, its value
// untouched, also when it has a style sheet of its own; once picked (it has the focus) the
// wheel changes the value and the page stays.
TEST(AppStyle, WheelOverASliderScrollsThePageUntilPicked) {
    theme::installAppStyle(*qApp);
    for (bool ownSheet : {false, true}) {
        QScrollArea area;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* slider = new QSlider(Qt::Horizontal, content);
        slider->setRange(0, 100);
        slider->setValue(50);
        if (ownSheet) slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 6px; }"));
        column->addWidget(slider);
        column->addSpacing(3000);
        area.setWidget(content);
        area.resize(400, 300);
        area.show();
        QApplication::setActiveWindow(&area);
        QCoreApplication::processEvents();
        ASSERT_GT(area.verticalScrollBar()->maximum(), 0);
        const auto turn = [slider] {
            const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
            QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &wheel);
        };
        area.setFocus();
        QCoreApplication::processEvents();
        ASSERT_FALSE(slider->hasFocus()) << ownSheet;
        turn();
        EXPECT_GT(area.verticalScrollBar()->value(), 0) << ownSheet;
        EXPECT_EQ(slider->value(), 50) << ownSheet;

        area.verticalScrollBar()->setValue(0);
        slider->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(slider->hasFocus()) << ownSheet;
        turn();
        EXPECT_EQ(area.verticalScrollBar()->value(), 0) << ownSheet;
        EXPECT_NE(slider->value(), 50) << ownSheet;
    }
}

}  // namespace

namespace {

// The keyboard focus mark on a page of three controls: shown around the control the focus reached
// by Tab, Shift+Tab or a shortcut, gone when a click moved it, back when the window hands it back.
class KeyboardFocusPage : public ::testing::Test {
protected:
    void SetUp() override {
        theme::installAppStyle(*qApp);
        auto* column = new QVBoxLayout(&page);
        first = new QPushButton(QStringLiteral("Go live"), &page);
        field = new QLineEdit(&page);
        tabs = new QTabBar(&page);
        for (const char* name : {"Writeup", "Ticker"}) tabs->addTab(QString::fromLatin1(name));
        column->addWidget(first);
        column->addWidget(field);
        column->addWidget(tabs);
        page.resize(300, 200);
        page.show();
        page.activateWindow();
        QDeadlineTimer deadline(30000);
        while (!page.isActiveWindow() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(page.isActiveWindow());
    }
    void TearDown() override {
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    }

    // The ring, when one shows.
    const QWidget* ring() const {
        for (const QWidget* w : page.findChildren<QWidget*>(QStringLiteral("keyboard-focus-ring")))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Whether the ring shows around `area` of `control`, the gap and the ring's width outside it.
    bool ringAround(const QWidget* control, QRect area) const {
        const QWidget* r = ring();
        if (!r) return false;
        const int outset = theme::kFocusGap + theme::kFocusWidth;
        const QRect expected(control->mapTo(&page, area.topLeft()) - QPoint(outset, outset), area.size() + QSize(2 * outset, 2 * outset));
        return QRect(r->mapTo(&page, QPoint(0, 0)), r->size()) == expected;
    }

    QWidget page;
    QPushButton* first = nullptr;
    QLineEdit* field = nullptr;
    QTabBar* tabs = nullptr;
};

TEST_F(KeyboardFocusPage, ShowsForTheKeyboardOnly) {
    // A widget that takes the focus for its shortcuts but is no Tab stop (the studio page).
    auto* holder = new QWidget(&page);
    holder->setFocusPolicy(Qt::ClickFocus);
    holder->setGeometry(0, 0, 40, 20);
    holder->show();
    // The operator's last input before the focus moved, and why it moved: a Tab reason after a
    // click is a clicked control handing the focus on; a focus the screen gives is a page that
    // key or click opened.
    enum class Input { key, click };
    const struct { const char* name; Input input; Qt::FocusReason reason; QWidget* to; bool shows; } cases[] = {
        {"Tab", Input::key, Qt::TabFocusReason, field, true},
        {"Shift+Tab", Input::key, Qt::BacktabFocusReason, field, true},
        {"a shortcut", Input::key, Qt::ShortcutFocusReason, field, true},
        {"a click", Input::click, Qt::MouseFocusReason, field, false},
        {"given by the screen after a key", Input::key, Qt::OtherFocusReason, field, true},
        {"given by the screen after a click", Input::click, Qt::OtherFocusReason, field, false},
        {"given to no Tab stop after a key", Input::key, Qt::OtherFocusReason, holder, false},
        {"handed on after a click", Input::click, Qt::TabFocusReason, field, false},
        {"handed back after a click", Input::click, Qt::BacktabFocusReason, field, false},
    };
    for (const auto& c : cases) {
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
        if (c.input == Input::key) QTest::keyClick(&page, Qt::Key_Shift);
        else QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(1, page.height() - 1));
        ASSERT_EQ(QApplication::focusWidget(), nullptr) << c.name;
        c.to->setFocus(c.reason);
        QCoreApplication::processEvents();
        EXPECT_EQ(ring() != nullptr, c.shows) << c.name;
        if (c.shows) {
            EXPECT_TRUE(ringAround(c.to, c.to->rect())) << c.name;
        }
    }
}

// A button that disables itself when pressed hands the focus on to the next control with a Tab
// reason: the ring shows there when it was pressed from the keyboard, not when it was clicked.
TEST_F(KeyboardFocusPage, AButtonThatDisablesItselfShowsTheRingOnlyWhenPressedFromTheKeyboard) {
    QObject::connect(first, &QPushButton::clicked, first, [this] { first->setEnabled(false); });
    const struct { const char* name; bool keyboard; } cases[] = {{"a click", false}, {"Space", true}};
    for (const auto& c : cases) {
        first->setEnabled(true);
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
        if (c.keyboard) {
            first->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(first, Qt::Key_Space);
        } else {
            QTest::mouseClick(first, Qt::LeftButton);
        }
        ASSERT_FALSE(first->isEnabled()) << c.name;
        ASSERT_EQ(QApplication::focusWidget(), field) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(ring() != nullptr, c.keyboard) << c.name;
    }
}

// The ring is placed when what it marks changes, and not again while nothing does: the event
// loop left idle for a second with the ring shown places it at most once more. Moved with its
// control, it is placed again around it.
TEST_F(KeyboardFocusPage, PlacedOnlyWhenWhatItMarksChanges) {
    const theme::KeyboardFocusMark* mark = theme::installKeyboardFocusMark(*qApp);
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), field);
    ASSERT_TRUE(ringAround(field, field->rect()));
    const int shown = mark->placements();
    QDeadlineTimer idle(1000);
    while (!idle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_LE(mark->placements() - shown, 1);
    EXPECT_TRUE(ringAround(field, field->rect()));

    page.resize(400, 320);
    QCoreApplication::processEvents();
    EXPECT_GT(mark->placements(), shown);
    EXPECT_TRUE(ringAround(field, field->rect()));
    const int moved = mark->placements();
    idle.setRemainingTime(1000);
    while (!idle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_LE(mark->placements() - moved, 1);
}

TEST_F(KeyboardFocusPage, FollowsTabAndLeavesOnAClick) {
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(ringAround(field, field->rect()));
    // The tab bar: around its current tab, following the arrow keys.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tabs);
    EXPECT_TRUE(ringAround(tabs, tabs->tabRect(0)));
    QTest::keyClick(tabs, Qt::Key_Right);
    ASSERT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(ringAround(tabs, tabs->tabRect(1)));
    // A click on the field takes the ring away.
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(ring(), nullptr);
}

TEST_F(KeyboardFocusPage, ComesBackWhenTheWindowHandsTheFocusBack) {
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), field);
    ASSERT_NE(ring(), nullptr);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field, &out);
    EXPECT_EQ(ring(), nullptr);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field, &in);
    EXPECT_TRUE(ringAround(field, field->rect()));
}

// The mark's colour stands out at 3:1 on every plain background and on a selected row, in both
// themes; on a filled colour (an error notice, a coloured tile) the ring takes the ink or the
// page colour instead.
TEST(Contrast, FocusColourStandsOutOnEveryBackground) {
    for (const DeckColors* d : {&DeckColors::dark(), &DeckColors::light()}) {
        const QRgb mark = theme::focusColour(*d);
        for (QRgb background : {d->background, d->surface, d->raised, d->accentSoft}) {
            EXPECT_GE(theme::contrastRatio(mark, background), 3.0) << QColor::fromRgba(background).name().toStdString();
            EXPECT_EQ(theme::focusColourOn(*d, background), mark);
        }
        for (QRgb fill : {d->danger, d->ok, d->info, d->accent, QRgb(0xFF2F6FED), QRgb(0xFF30A46C), QRgb(0xFFE5494D)})
            EXPECT_GE(theme::contrastRatio(theme::focusColourOn(*d, fill), fill), 3.0) << QColor::fromRgba(fill).name().toStdString();
    }
}

}  // namespace
