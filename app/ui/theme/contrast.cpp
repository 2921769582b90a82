/*
 * Measures contrast between colours and derives text, icon and focus colours from a deck's
 * palette. The derived colours go through readableOn(), which shifts a colour step by step until
 * it reads on all given backgrounds, except onColour(), which picks between two fixed choices.
 * Functions that take a DeckColors work on that palette alone; the QColor variants use the one
 * being shown.
 */
#include "ui/theme/contrast.h"

#include "ui/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace theme {

namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    // Undoes the sRGB encoding: a straight line for the darkest values, a power curve above.
    // Channel 10 (0.0392) is still on the line, 11 is not.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The opaque colour a fraction `t` of the way from `from` to `to`; alpha is dropped.
QRgb mixOpaque(QRgb from, QRgb to, double t) {
    auto channel = [t](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); };
    return qRgb(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)), channel(qBlue(from), qBlue(to)));
}

}  // namespace

double relativeLuminance(QRgb colour) {
    // The weights add up to 1, so white gives 1. Alpha is ignored.
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrastRatio(QRgb a, QRgb b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Both conditions must hold: bold text at 17 px and regular text at 30 px still need the full
// ratio.
double minimumTextContrast(double pixelSize, bool bold) { return bold && pixelSize >= 18.0 ? 3.0 : kTextContrast; }

QRgb readableOn(QRgb colour, std::initializer_list<QRgb> backgrounds, QRgb toward, double ratio) {
    auto reads = [&](QRgb c) {
        return std::all_of(backgrounds.begin(), backgrounds.end(), [&](QRgb bg) { return contrastRatio(c, bg) >= ratio; });
    };
    const QRgb opaque = colour | 0xFF000000u;
    if (reads(opaque)) return opaque;
    for (int step = 1; step <= 50; ++step) {
        // Each candidate is mixed from the starting colour, not from the previous candidate, so
        // rounding does not build up. Steps are 2% apart: step 10 is a 20% mix, and step 50 is
        // `toward` itself.
        const QRgb candidate = mixOpaque(opaque, toward, step / 50.0);
        if (reads(candidate)) return candidate;
    }
    return toward | 0xFF000000u;
}

namespace {

// A role's colour as text is drawn in it: the accent in its text shade, any other role as it is.
QRgb asTextShade(const DeckColors& deck, QRgb role) {
    // The accent is recognised by its value with alpha masked out, so a role that shares the
    // accent's colour is treated as the accent too.
    return (role | 0xFF000000u) == (deck.accent | 0xFF000000u) ? deck.accentText : role;
}

QRgb towardReadable(const DeckColors& deck, QRgb fill) {
    // Picks the end of the palette that contrasts more with `fill`, so that mixing toward it has
    // the most room; a tie goes to ink.
    return contrastRatio(deck.ink, fill) >= contrastRatio(deck.background, fill) ? deck.ink : deck.background;
}

}  // namespace

QRgb textColour(const DeckColors& deck, QRgb role) {
    return readableOn(asTextShade(deck, role), {deck.background, deck.surface, deck.raised}, deck.ink);
}

QRgb markColour(const DeckColors& deck, QRgb role, QRgb fill) {
    const QRgb opaque = fill | 0xFF000000u;
    // The role itself where it already stands out; the accent's text shade only where it does not.
    if (contrastRatio(role | 0xFF000000u, opaque) >= kMarkContrast) return role | 0xFF000000u;
    return readableOn(asTextShade(deck, role), {opaque}, towardReadable(deck, opaque), kMarkContrast);
}

QRgb focusColour(const DeckColors& deck) {
    // textColour() has already dealt with the three plain backgrounds at the stricter text ratio.
    // This second pass changes the colour only if it falls below 3:1 on a background in this list,
    // accentSoft being the new one.
    return readableOn(textColour(deck, deck.accent), {deck.background, deck.surface, deck.raised, deck.accentSoft}, deck.ink,
                      kMarkContrast);
}

QColor markColor(QRgb role, QRgb fill) { return QColor::fromRgba(markColour(deck(), role, fill)); }

QColor textColor(QRgb role) { return QColor::fromRgba(textColour(deck(), role)); }

QRgb over(QRgb top, QRgb under) {
    const double a = qAlpha(top) / 255.0;
    // Half-transparent white (alpha 128) over black gives 128 in each channel.
    auto channel = [a](int t, int u) { return std::clamp(int(std::lround(t * a + u * (1 - a))), 0, 255); };
    return qRgb(channel(qRed(top), qRed(under)), channel(qGreen(top), qGreen(under)), channel(qBlue(top), qBlue(under)));
}

QRgb readableOnFill(const DeckColors& deck, QRgb colour, QRgb fill) {
    return readableOn(colour, {fill | 0xFF000000u}, towardReadable(deck, fill));
}

QRgb onColour(const DeckColors& deck, QRgb fill) {
    constexpr QRgb white = 0xFFFFFFFF;
    // White wins a tie.
    return contrastRatio(white, fill) >= contrastRatio(deck.onAccent, fill) ? white : (deck.onAccent | 0xFF000000u);
}

QColor onColor(QRgb fill) { return QColor::fromRgba(onColour(deck(), fill)); }

}  // namespace theme
