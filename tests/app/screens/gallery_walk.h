// Shows every gallery screen, and the kit, in both themes and both languages, and hands each
// shown page to a check: as it opens, then with every scrolled area a screenful further each
// time up to its end (what lies below the fold is on screen too once the operator scrolls). The
// kit's dialogs are handed over as they open.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

struct GalleryWalk {
    // Window sizes a full-window screen is also shown at, besides the size its entry asks for.
    QList<QSize> windowSizes;
    // `where` names the screen, the theme and language, the size and whether it is scrolled.
    std::function<void(QWidget* page, const QString& where)> check;
};

void walkGallery(const GalleryWalk& walk);
