// A palette colour named by its role rather than by its value, so that whatever shows it can
// look it up again in the palette being shown, and widgets that keep a colour follow a theme
// change while they are open.
#pragma once

#include "ui/theme/deck_colors.h"

#include <QColor>
#include <QObject>
#include <functional>

namespace theme {

struct Shade {
    QRgb DeckColors::*role = &DeckColors::ink;
    // As text: the role's readable shade (textColour) rather than the role itself.
    bool asText = false;

    QColor in(const DeckColors& deck) const;
    // In the palette being shown.
    QColor now() const;
};

// The role as it is, and the role as text.
inline Shade role(QRgb DeckColors::*r) { return {r, false}; }
inline Shade roleText(QRgb DeckColors::*r) { return {r, true}; }

// Tells every listener that the application's palette has changed (each step of a theme
// change's animation included).
class ThemeChanges : public QObject {
    Q_OBJECT
public:
    static ThemeChanges& instance();

signals:
    void changed();
};

// Runs `restyle` after every theme change while `owner` lives (not now).
void follow(QObject* owner, std::function<void()> restyle);

}  // namespace theme
