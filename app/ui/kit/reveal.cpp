#include "ui/kit/reveal.h"

#include <QScrollArea>

namespace ui {

void revealWhole(QWidget* widget, int margin) {
    if (!widget) return;
    // Innermost first: an outer area then scrolls to where the inner one has put the widget.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(widget, margin, margin);
    }
}

}  // namespace ui
