// Shows every gallery screen, and the kit, in both themes and both languages, and hands each
// shown page to a check: as it opens, then with every scrolled area a screenful further each
// time up to its end (what lies below the fold is on screen too once the operator scrolls), and
// then each area that scrolls inside another (a panel's list in a scrolling column) on its own,
// brought into view, a screenful at a time; and, where asked, to a walk of its Tab stops. The
// kit's dialogs are handed over as they open. Pages named in `themeSwitched` are checked again
// after a live switch to the other theme, chosen on the settings page's own appearance control,
// from top to bottom. A dialog that does not come up, or a page whose animations do not come to
// rest, fails the walk.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct GalleryWalk {
    // Window sizes a full-window screen is also shown at, besides the size its entry asks for.
    QList<QSize> windowSizes;
    // `where` names the screen, the theme and language, the size and whether it is scrolled.
    std::function<void(QWidget* page, const QString& where)> check;
    // When set, also handed each page once per theme, in English, at the size its entry asks
    // for, scrolled back to its top, after the checks above: for the keyboard's Tab stops.
    std::function<void(QWidget* page, const QString& where)> tabThrough{};
    // Gallery entries also checked after a live theme switch (the page where the theme is chosen).
    QStringList themeSwitched{QStringLiteral("settings")};
};

void walkGallery(const GalleryWalk& walk);
