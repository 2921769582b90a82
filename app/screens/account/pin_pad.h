// The on-screen keypad of the lock page and the PIN set-up: six dots (filled for the digits
// entered), the keys 1–9, 0 and erase. While it is on screen it takes digits (main row and
// keypad), Backspace and Enter typed anywhere on its page, wherever the focus is, except in a
// text field. The pad keeps no PIN: it shows the count it is given and reports key presses.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QKeyEvent;
class QVariantAnimation;

// What a key does on the pad.
struct PinPadKey {
    enum class Action { none, digit, erase, submit };
    Action action = Action::none;
    QChar digit;
    friend bool operator==(const PinPadKey&, const PinPadKey&) = default;
};
// Digits of the main row and of the keypad (with or without Shift, as layouts need), Backspace
// and Delete, Return and Enter; nothing with Ctrl, Alt or Meta held.
PinPadKey pinPadKey(int key, const QString& text, Qt::KeyboardModifiers modifiers);

// The row of six dots.
class PinDots : public QWidget {
    Q_OBJECT
public:
    explicit PinDots(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int count_ = 0;
    QList<double> fill_;  // per dot, 0 empty .. 1 filled; animated over 120 ms
    QVariantAnimation* animation_;
    QList<double> from_;
};

// One key: a rounded tile on the surface colour with a digit or an icon.
class PinKey : public QAbstractButton {
    Q_OBJECT
public:
    PinKey(const QString& text, bool icon, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {76, 64}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool icon_ = false;
    bool hovered_ = false;
};

class PinPad : public QWidget {
    Q_OBJECT
public:
    explicit PinPad(QWidget* parent = nullptr);

    void setCount(int count);
    PinDots* dots() const { return dots_; }

signals:
    void digitPressed(QChar digit);
    void erasePressed();
    // Enter or Return on the keyboard.
    void submitPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Acts on the key; false when the key means nothing to the pad.
    bool act(const QKeyEvent& key);

    PinDots* dots_;
    bool filtering_ = false;
};
