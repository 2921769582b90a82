// The main window's size on a screen. The window and the gallery's pictures of whole-window pages
// both take it from here, so that a picture shows a page as large as the window shows it.
#pragma once

#include <QSize>

namespace window_size {

// The window is never smaller than this.
inline constexpr QSize kSmallest{800, 560};

// 1280 × 800, or nine tenths of a smaller screen's `available` room; never under kSmallest.
QSize onScreen(QSize available);

}  // namespace window_size
