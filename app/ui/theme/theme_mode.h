#pragma once

#include "services/store/settings.h"
#include "ui/theme/deck_colors.h"

class QPalette;

// Which palette a theme mode shows, and how the operating system's choice is read.
namespace theme {

enum class Brightness { light, dark };

// The desktop's light or dark preference: the desktop portal's colour-scheme setting over
// D-Bus when it answers with a preference, else the lightness of the default palette's window
// colour.
Brightness systemBrightness();
// The fallback rule alone: a window colour darker than mid-grey means dark.
Brightness brightnessOfPalette(const QPalette& palette);

Brightness brightnessFor(ThemeMode mode, Brightness system);
const DeckColors& paletteFor(Brightness brightness);

}  // namespace theme
