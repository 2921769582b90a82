#pragma once

class QWidget;

namespace ui {

// Scrolls every scrolled area around `widget` so that the widget shows whole, with `margin`
// pixels around it where there is room.
void revealWhole(QWidget* widget, int margin = 8);

}  // namespace ui
