#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QRgb>

// The studio's seventeen named colours, one constant dark and one constant light variant.
// Screens pick colours by role; custom-drawn widgets read the current palette through
// Theme::deck().
struct DeckColors {
    QRgb background = 0;
    QRgb surface = 0;
    QRgb raised = 0;
    QRgb ink = 0;
    QRgb muted = 0;
    QRgb faint = 0;
    QRgb line = 0;
    QRgb accent = 0;
    QRgb accentSoft = 0;
    QRgb onAccent = 0;
    QRgb accentText = 0;
    QRgb live = 0;
    QRgb ok = 0;
    QRgb warn = 0;
    QRgb danger = 0;
    QRgb info = 0;
    QRgb accent2 = 0;

    static const DeckColors& dark();
    static const DeckColors& light();

    // Every colour mixed channel by channel: t = 0 gives this palette, t = 1 gives `other`.
    // Channels are rounded halves away from zero.
    DeckColors lerp(const DeckColors& other, double t) const;

    // Top-left to bottom-right of `rect`, accent then accent2.
    QLinearGradient brandGradient(const QRectF& rect) const;

    // The colours in their table order (background first, accent2 last).
    static constexpr int kCount = 17;
    QRgb at(int index) const;

    friend bool operator==(const DeckColors&, const DeckColors&) = default;
};

// A colour with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QRgb colour, double opacity);
