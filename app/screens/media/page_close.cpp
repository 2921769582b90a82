/*
 * Pops a page only while it is on top of its navigator, leaves a covered one alone, and closes a
 * page that has no navigator.
 */
#include "screens/media/page_close.h"

#include "ui/shell/navigator.h"

#include <QWidget>

namespace media_screen {

void closePage(QWidget* page) {
    if (Navigator* nav = Navigator::of(page)) {
        if (nav->currentWidget() == page) nav->pop();
        return;
    }
    page->close();
}

}  // namespace media_screen
