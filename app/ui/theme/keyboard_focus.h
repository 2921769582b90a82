// The mark that shows which control has the keyboard focus. The style sheet takes the platform's
// focus frame away from every control; this draws one ring for all of them instead, around the
// control (or a tab bar's current tab), in the palette's focus colour (on a filled colour that
// it would not stand out on, in ink or the page colour). It shows only once the focus was moved
// from the keyboard (Tab, Shift+Tab, a shortcut) or given to a Tab stop by the screen (a page a
// key opened) after a key press, never after a click (a clicked control that disables itself
// moves the focus on with a Tab reason, a page a click opened gives its focus: no ring), and
// comes back when the window or a closed popup hands the focus back to the same control. A control the keyboard
// reaches is scrolled into view. The ring is placed again only when what it marks changes (the
// control, its geometry or one of the widgets around it, its visibility, the theme, a scroll):
// while nothing changes it costs nothing.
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
    // While clear the ring draws nothing, so that what is behind it can be read from the screen
    // without hiding it (hiding a child asks its parent for a layout).
    void setClear(bool clear) { clear_ = clear; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb behind_ = 0;
    bool clear_ = false;
};

// The ring's colour on `behind`: the palette's focus colour, or where that does not stand out at
// 3:1 (a filled colour) the palette's ink or page colour, whichever stands out more.
QRgb focusColourOn(const DeckColors& deck, QRgb behind);

class KeyboardFocusMark : public QObject {
public:
    explicit KeyboardFocusMark(QObject* parent = nullptr);

    // The control the ring is around (null while it shows none).
    QWidget* marked() const;
    // How many times the ring was set in place (moved, and its colour read from the screen).
    int placements() const { return placements_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusIn(QWidget* widget, Qt::FocusReason reason);
    // Sets the ring around the target; unless `anew`, only when its place has changed.
    void place(bool anew);
    void hideRing();

    QPointer<QWidget> target_;  // the control that took the focus from the keyboard
    QPointer<FocusRing> ring_;
    bool placing_ = false;
    bool keyboardLast_ = false;  // the operator's last input was a key, not a mouse button
    bool replaceQueued_ = false;
    int placements_ = 0;
};

// Gap between a control and its ring, and the ring's width, in pixels.
inline constexpr int kFocusGap = 2;
inline constexpr int kFocusWidth = 2;

// The widget whose focus the operator sees: `widget`, or the control it is the focus proxy of
// (a spin box's or an editable list's own field).
QWidget* focusShownOn(QWidget* widget);

// Installs the mark on the application once (later calls do nothing); the application's mark.
KeyboardFocusMark* installKeyboardFocusMark(QApplication& app);

}  // namespace theme
