/*
 * Keeps pages as a stack: index 0 is the root, which pop() refuses to remove, and the highest
 * index is the top.
 */
#include "ui/shell/navigator.h"

#include "ui/shell/page_back.h"

Navigator::Navigator(QWidget* root, QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("pages"));
    addWidget(root);
    new page_back::BackGestures(this);
}

void Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
}

void Navigator::pop() {
    if (count() <= 1) return;
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    // Deletion waits for the event loop, because pop() can run while one of this page's own events
    // is being handled.
    top->deleteLater();
    setCurrentIndex(count() - 1);
}

void Navigator::popToFirst() {
    while (count() > 1) pop();
}

Navigator* Navigator::of(QWidget* context) {
    return context ? context->window()->findChild<Navigator*>(QStringLiteral("pages")) : nullptr;
}
