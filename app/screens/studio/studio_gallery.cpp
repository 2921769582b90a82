#include "screens/gallery.h"

#include "screens/studio/studio_screen.h"

#include <QHBoxLayout>
#include <QWidget>

namespace {

// The studio screen filling a page the gallery sizes (the narrow layout shows below 1100 pixels).
QWidget* studioPage(AppServices& services) {
    auto* page = new QWidget;
    page->setProperty("role", QStringLiteral("page"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* screen = new studio::StudioScreen(services, page);
    screen->skipFirstAppearance();
    row->addWidget(screen);
    return page;
}

}  // namespace

QList<GalleryEntry> studioGallery() {
    return {
        {QStringLiteral("studio-wide"), [](AppServices& s) { return studioPage(s); }},
        {QStringLiteral("studio-narrow"), [](AppServices& s) { return studioPage(s); }, QSize(760, 1000)},
    };
}
