#include "ui/kit/discard.h"

#include <QLayout>
#include <QWidget>

namespace ui {

void discard(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        discard(item->widget());
        // A nested layout is its own item: its widgets belong to the page, not to it.
        if (QLayout* nested = item->layout()) clearLayout(nested);
        delete item;
    }
}

}  // namespace ui
