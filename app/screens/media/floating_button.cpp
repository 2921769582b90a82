/*
 * Pins a button 24 px in from the right and bottom edges of its page by filtering the page's
 * resize and show events, and raises it above its siblings.
 */
#include "screens/media/floating_button.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QEvent>

FloatingButton::FloatingButton(const QString& icon, const QString& text, QWidget* page) : QPushButton(text, page) {
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setIcon(ui::glyphIcon(icon, 20, theme::deck().onAccent));
    setIconSize(QSize(20, 20));
    setFixedHeight(52);
    page->installEventFilter(this);
    place();
    raise();
}

bool FloatingButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QPushButton::eventFilter(watched, event);
}

void FloatingButton::place() {
    QWidget* page = parentWidget();
    if (!page) return;
    // The size must be settled first because the position is derived from it: a 150 px wide button
    // on a 400 px page lands at x = 226.
    adjustSize();
    move(page->width() - width() - 24, page->height() - height() - 24);
    raise();
}
