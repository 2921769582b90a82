// The mark that shows which control has the keyboard focus. The style sheet takes the platform's
// focus frame away from every control; this draws one ring for all of them instead, around the
// control (or a tab bar's current tab), in the palette's focus colour (on a filled colour that
// it would not stand out on, in ink or the page colour). It shows only once the focus was moved
// from the keyboard (Tab, Shift+Tab, a shortcut), never after a click, and comes back when the
// window or a closed popup hands the focus back to the same control. A control the keyboard
// reaches is scrolled into view.
#pragma once

#include "ui/theme/deck_colors.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QApplication;

namespace theme {

// The ring itself: a child of a widget around the control, on top of its siblings, that lets
// the mouse through.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent);
    // The colour the ring is drawn on, which decides its own colour.
    void setBehind(QRgb behind);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb behind_ = 0;
};

// The ring's colour on `behind`: the palette's focus colour, or where that does not stand out at
// 3:1 (a filled colour) the palette's ink or page colour, whichever stands out more.
QRgb focusColourOn(const DeckColors& deck, QRgb behind);

class KeyboardFocusMark : public QObject {
public:
    using QObject::QObject;

    // The control the ring is around (null while it shows none).
    QWidget* marked() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusIn(QWidget* widget, Qt::FocusReason reason);
    void place();
    void hideRing();

    QPointer<QWidget> target_;  // the control that took the focus from the keyboard
    QPointer<FocusRing> ring_;
    bool placing_ = false;
};

// Gap between a control and its ring, and the ring's width, in pixels.
inline constexpr int kFocusGap = 2;
inline constexpr int kFocusWidth = 2;

// The widget whose focus the operator sees: `widget`, or the control it is the focus proxy of
// (a spin box's or an editable list's own field).
QWidget* focusShownOn(QWidget* widget);

// Installs the mark on the application once (later calls do nothing).
void installKeyboardFocusMark(QApplication& app);

}  // namespace theme
