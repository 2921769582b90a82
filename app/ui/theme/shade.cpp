/*
 * Looks a role up in a palette at the moment of asking, and passes theme changes on to callbacks
 * through one shared signal object.
 */
#include "ui/theme/shade.h"

#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

namespace theme {

QColor Shade::in(const DeckColors& deck) const {
    const QRgb value = deck.*role;
    return QColor::fromRgba(asText ? textColour(deck, value) : value);
}

QColor Shade::now() const { return in(deck()); }

ThemeChanges& ThemeChanges::instance() {
    static ThemeChanges changes;
    return changes;
}

void follow(QObject* owner, std::function<void()> restyle) {
    // `owner` is the connection's context, so destroying it disconnects the callback.
    QObject::connect(&ThemeChanges::instance(), &ThemeChanges::changed, owner, std::move(restyle));
}

}  // namespace theme
