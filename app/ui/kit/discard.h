// Taking rebuilt content out of a page: at once out of sight and out of the widget tree (so no
// name search finds it any more), deleted once the event that led here has finished.
#pragma once

class QLayout;
class QWidget;

namespace ui {

void discard(QWidget* widget);
// Discards every widget of the layout, also those of layouts nested in it, and empties it.
void clearLayout(QLayout* layout);

}  // namespace ui
