// The on-screen keypad of the lock page and the PIN set-up: six dots (filled for the digits
// entered), the keys 1–9, 0 and erase. It takes digits, Backspace and Enter from the keyboard
// too. The pad keeps no PIN: it shows the count it is given and reports key presses.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QVariantAnimation;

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

private:
    PinDots* dots_;
};
