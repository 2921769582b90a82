// Return and Enter on a focused button outside a dialog press it as Space does, once for a key
// held down; inside a dialog they stay the dialog's, which presses its default button.
#include "ui/kit/button_keys.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

bool activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QDeadlineTimer deadline(30000);
    while (!window->isActiveWindow() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return window->isActiveWindow();
}

// The key as the keyboard gives it when held down: the press, two auto-repeats, the release.
void holdKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QTest::keyPress(target, key, modifiers);
    for (int i = 0; i < 2; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, text, true);
        QApplication::sendEvent(target, &repeat);
    }
    QTest::keyRelease(target, key, modifiers);
}

struct Counted {
    QAbstractButton* button;
    int clicks = 0;
};

class ButtonKeys : public ::testing::Test {
protected:
    void SetUp() override { ui::installButtonKeys(*qApp); }
    void TearDown() override {
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    }
    // Counts the clicks of each button.
    void count(std::map<QString, Counted>& buttons) {
        for (auto& [name, counted] : buttons) {
            counted.clicks = 0;
            QObject::disconnect(counted.button, &QAbstractButton::clicked, nullptr, nullptr);
            QObject::connect(counted.button, &QAbstractButton::clicked, [&counted] { ++counted.clicks; });
        }
    }
};

TEST_F(ButtonKeys, ReturnAndEnterPressAFocusedButtonOnceOutsideADialog) {
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    auto* plain = new QPushButton(QStringLiteral("Next"), &page);
    auto* byDefault = new QPushButton(QStringLiteral("Done"), &page);
    byDefault->setDefault(true);  // a default button outside a dialog answers Return itself in Qt
    auto* chip = new QPushButton(QStringLiteral("YouTube"), &page);
    chip->setCheckable(true);
    auto* tool = new QToolButton(&page);
    tool->setText(QStringLiteral("Refresh"));
    for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(byDefault), static_cast<QWidget*>(chip),
                       static_cast<QWidget*>(tool)})
        row->addWidget(w);
    ASSERT_TRUE(activate(&page));

    const struct { const char* name; Qt::Key key; Qt::KeyboardModifiers modifiers; int clicks; } keys[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier, 1},
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 0},
    };
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(plain), static_cast<QAbstractButton*>(byDefault),
                                    static_cast<QAbstractButton*>(chip), static_cast<QAbstractButton*>(tool)}) {
        for (const auto& k : keys) {
            // A default button takes Return with any modifier itself, as Qt's buttons do.
            if (button == byDefault && k.modifiers == Qt::ControlModifier) continue;
            int clicks = 0;
            const auto counting = QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
            button->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), button);
            holdKey(button, k.key, k.modifiers);
            EXPECT_EQ(clicks, k.clicks) << button->text().toStdString() << ", " << k.name;
            QObject::disconnect(counting);
        }
    }
    EXPECT_TRUE(chip->isChecked()) << "three presses check the chip, as three clicks do";
}

// In a dialog Qt's own rule stands: Return presses the focused auto-default button, and with a
// focused button that is not auto-default, the dialog's default button, not the focused one.
TEST_F(ButtonKeys, ADialogKeepsItsDefaultButton) {
    QDialog dialog;
    auto* row = new QHBoxLayout(&dialog);
    std::map<QString, Counted> buttons;
    for (const char* name : {"Cancel", "Rename", "Save"}) {
        auto* b = new QPushButton(QString::fromLatin1(name), &dialog);
        row->addWidget(b);
        buttons[b->text()] = {b};
    }
    auto* cancel = static_cast<QPushButton*>(buttons[QStringLiteral("Cancel")].button);
    cancel->setAutoDefault(false);
    static_cast<QPushButton*>(buttons[QStringLiteral("Save")].button)->setDefault(true);
    ASSERT_TRUE(activate(&dialog));

    const struct { const char* focused; Qt::Key key; const char* pressed; } cases[] = {
        {"Cancel", Qt::Key_Return, "Save"},
        {"Cancel", Qt::Key_Enter, "Save"},
        {"Rename", Qt::Key_Return, "Rename"},
    };
    for (const auto& c : cases) {
        count(buttons);
        QWidget* focused = buttons[QLatin1String(c.focused)].button;
        focused->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        for (const auto& [name, counted] : buttons)
            EXPECT_EQ(counted.clicks, name == QLatin1String(c.pressed) ? 1 : 0) << c.focused << " focused: " << name.toStdString();
    }
}

}  // namespace
