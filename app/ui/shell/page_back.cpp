/*
 * Turns a key or mouse press into a pop of the navigator's top page. The application-wide filter
 * classifies the event, checks that it landed on the current page or its window, and lets leaves()
 * decide from the depth and the page's back button. A press that closes a page is consumed; other
 * events go on to their receivers.
 */
#include "ui/shell/page_back.h"

#include "ui/shell/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace page_back {

bool leaves(Gesture gesture, const TopPage& page) {
    return gesture != Gesture::none && page.depth > 1 && !page.backShown && !page.backWithheld;
}

Gesture gestureOf(const QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The keypad flag is masked out, so it doesn't spoil a plain Escape, while Shift+Escape is
        // refused.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        return key->key() == Qt::Key_Escape && plain && !key->isAutoRepeat() ? Gesture::escape : Gesture::none;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        return static_cast<const QMouseEvent*>(event)->button() == Qt::BackButton ? Gesture::mouseBack : Gesture::none;
    }
    return Gesture::none;
}

TopPage topPageOf(const Navigator& navigator) {
    TopPage top;
    top.depth = navigator.depth();
    if (QWidget* page = navigator.currentWidget()) {
        if (auto* back = page->findChild<QAbstractButton*>(QStringLiteral("back"))) {
            // Visibility is asked relative to the page, so a hidden window doesn't make the button
            // count as withheld. A page without the button leaves both flags false.
            top.backShown = back->isVisibleTo(page);
            top.backWithheld = !top.backShown;
        }
    }
    return top;
}

BackGestures::BackGestures(Navigator* navigator) : QObject(navigator), navigator_(navigator) {
    qApp->installEventFilter(this);
}

bool BackGestures::eventFilter(QObject* watched, QEvent* event) {
    const Gesture gesture = gestureOf(event);
    if (gesture == Gesture::none || !navigator_ || !watched->isWidgetType()) return false;
    // Only what happens on the page itself (or its window, when nothing has the focus): a dialog
    // or menu over it keeps its own Escape.
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* page = navigator_->currentWidget();
    const bool onPage = page && (widget == page || page->isAncestorOf(widget) || widget == navigator_->window());
    if (!onPage || !leaves(gesture, topPageOf(*navigator_))) return false;
    navigator_->pop();
    return true;
}

}  // namespace page_back
