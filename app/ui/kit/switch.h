#pragma once

#include <QAbstractButton>

// An on/off switch: track accent with an onAccent thumb when on; track raised with a line
// outline and a faint thumb when off. Checkable; toggled() reports the new value.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool keyboardFocus_ = false;  // the focus ring shows only when reached by the keyboard
};
