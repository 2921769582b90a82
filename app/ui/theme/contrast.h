// How readable a text colour is on a background, and the text colours of the palette's roles.
#pragma once

#include "ui/theme/deck_colors.h"

#include <QRgb>
#include <initializer_list>

namespace theme {

// Relative luminance of an opaque colour (sRGB, 0 for black .. 1 for white).
double relativeLuminance(QRgb colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(QRgb a, QRgb b);

// The least contrast a text needs: 3:1 for bold text of 18 px and more, 4.5:1 for the rest.
double minimumTextContrast(double pixelSize, bool bold);
inline constexpr double kTextContrast = 4.5;

// `colour`, mixed toward `toward` only as far as it takes to reach `ratio` against every
// colour of `backgrounds` (all of `toward` when even that falls short).
QRgb readableOn(QRgb colour, std::initializer_list<QRgb> backgrounds, QRgb toward, double ratio = kTextContrast);

// A role colour (faint, ok, warn, danger, live, info…) as text: the role itself where it
// already reads at 4.5:1 on every plain background a text sits on (background, surface,
// raised), otherwise the role mixed toward ink just enough to. The accent as text starts from
// its text shade (accentText), which keeps the brand's amber on light pages.
QRgb textColour(const DeckColors& deck, QRgb role);
// The same on the palette being shown.
QColor textColor(QRgb role);

// `top` (with its alpha) painted over the opaque `under`.
QRgb over(QRgb top, QRgb under);

// `colour` as text on `fill` (opaque): mixed toward ink, or toward the page background where
// that reads better on `fill`, just far enough to reach 4.5:1.
QRgb readableOnFill(const DeckColors& deck, QRgb colour, QRgb fill);

// A role colour as an icon or status mark on the opaque `fill` (a tinted tile, a row): the role
// where it stands out at 3:1, otherwise mixed toward ink (or the page background, on a dark
// fill) just enough to; the accent starts from its text shade.
inline constexpr double kMarkContrast = 3.0;
QRgb markColour(const DeckColors& deck, QRgb role, QRgb fill);
QColor markColor(QRgb role, QRgb fill);

// The keyboard focus mark: the accent's text shade, which stands out at 3:1 at the least on every
// plain background and on a selected row's soft accent.
QRgb focusColour(const DeckColors& deck);

// Text and icons on a filled role colour: white or the dark on-accent ink, whichever reads
// better on `fill`.
QRgb onColour(const DeckColors& deck, QRgb fill);
QColor onColor(QRgb fill);

}  // namespace theme
