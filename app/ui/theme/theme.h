#pragma once

#include "ui/theme/deck_colors.h"

#include <QPalette>
#include <QString>

class QApplication;

// Turns a palette into the application's whole look: the colour roles of Qt's standard
// controls and one generated application style sheet. Both are applied once per theme change
// (never per widget).
namespace theme {

// The font family of every text, with DejaVu Sans as the fallback when Space Grotesk is missing.
inline constexpr const char* kFamily = "Space Grotesk";
inline constexpr const char* kFallbackFamily = "DejaVu Sans";
// The ligature icon font: an icon is a text item in this family.
inline constexpr const char* kIconFamily = "Material Icons";

QPalette buildPalette(const DeckColors& deck);
QString buildStyleSheet(const DeckColors& deck);

// The palette every custom-drawn widget reads (the one being shown, interpolated during a
// theme change). Dark until a theme is applied.
const DeckColors& deck();

// Applies palette, style sheet and font to the application, makes `colors` the current deck and
// tells the widgets that keep a colour of their own (ThemeChanges).
void apply(QApplication& app, const DeckColors& colors);

}  // namespace theme
