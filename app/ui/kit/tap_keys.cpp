/*
 * Turns a key press into a tap for widgets that pass their key events here.
 */
#include "ui/kit/tap_keys.h"

#include <QKeyEvent>

namespace ui {

bool tapOnKey(QKeyEvent* event, const std::function<void()>& tap) {
    // The Enter key of the keypad arrives with KeypadModifier, which must not rule it out.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: break;
    default: return false;
    }
    event->accept();
    if (!event->isAutoRepeat()) tap();
    return true;
}

}  // namespace ui
