#include "screens/gallery.h"

#include "screens/studio/studio_screen.h"

#include <QHBoxLayout>
#include <QWidget>

namespace {

// The studio screen at `width` inside a page the gallery sizes (the narrow layout needs a body
// under 1100 pixels).
QWidget* studioAt(AppServices& services, int width) {
    auto* page = new QWidget;
    page->setProperty("role", QStringLiteral("page"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* screen = new studio::StudioScreen(services, page);
    screen->skipFirstAppearance();
    if (width > 0) screen->setFixedWidth(width);
    row->addWidget(screen);
    if (width > 0) row->addStretch(1);
    return page;
}

}  // namespace

QList<GalleryEntry> studioGallery() {
    return {
        {QStringLiteral("studio-wide"), [](AppServices& s) { return studioAt(s, 0); }},
        {QStringLiteral("studio-narrow"), [](AppServices& s) { return studioAt(s, 760); }},
    };
}
