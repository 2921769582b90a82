// Tooltips that stay within the screen. Qt sizes a tooltip to its longest line, so a long plain
// text (a scene's sources, a phone's name) would run past the screen's edge: it is broken into
// lines of bounded width first, and held to a bounded number of lines, the last cut with "…".
#pragma once

#include <QString>

namespace ui {

inline constexpr int kToolTipWidth = 480;
inline constexpr int kToolTipLines = 16;

// `plain` as a tooltip: shown as written, never read as markup, in lines no wider than `width`
// pixels of the tooltip font, broken between words where it can and inside a word longer than a
// line.
QString wrappedToolTip(const QString& plain, int width = kToolTipWidth);

}  // namespace ui
