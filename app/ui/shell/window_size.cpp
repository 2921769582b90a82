/*
 * Fits a preferred size to the screen, with the minimum applied last.
 */
#include "ui/shell/window_size.h"

namespace window_size {

// Room of 1366 × 768 gives 1229 × 691.
QSize onScreen(QSize available) { return QSize(1280, 800).boundedTo(available * 0.9).expandedTo(kSmallest); }

}  // namespace window_size
