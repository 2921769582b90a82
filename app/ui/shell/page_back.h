// Leaving a pushed page that offers no back control of its own (the sign-in page opened from the
// channel picker): Escape, or the mouse's back button, goes back to the page that opened it.
// Pages with a back control, and pages that hide theirs on purpose (the first-run PIN set-up),
// keep the ways out they have.
#pragma once

#include <QObject>
#include <QPointer>

class Navigator;
class QEvent;
class QWidget;

namespace page_back {

enum class Gesture { none, escape, mouseBack };

// The top page of the page stack as far as leaving it goes.
struct TopPage {
    int depth = 1;              // 1: the first page, nothing under it
    bool backShown = false;     // it shows a back control
    bool backWithheld = false;  // it has one and hides it: the page may not be left that way
};

// Whether `gesture` closes the top page, back to the page under it.
bool leaves(Gesture gesture, const TopPage& page);

// The gesture `event` is: a press of Escape without modifiers (not a repeat), or a press of the
// mouse's back button.
Gesture gestureOf(const QEvent* event);

// The top page of `navigator` (its back control is the page's button named "back").
TopPage topPageOf(const Navigator& navigator);

// Watches the application's key and mouse presses for the window of `navigator` and closes its
// top page when leaves() says so.
class BackGestures : public QObject {
public:
    explicit BackGestures(Navigator* navigator);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<Navigator> navigator_;
};

}  // namespace page_back
