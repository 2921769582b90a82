#include "screens/gallery.h"

#include "screens/root/route_pages.h"

QList<GalleryEntry> galleryScreens() {
    const RoutePageFactory pages = defaultRoutePages();
    QList<GalleryEntry> entries;
    const struct { const char* name; RootRoute route; } routes[] = {
        {"root-progress", RootRoute::progress},   {"root-intro", RootRoute::intro},
        {"root-lock", RootRoute::lock},           {"root-welcome", RootRoute::welcome},
        {"root-channel-picker", RootRoute::channelPicker}, {"root-studio", RootRoute::studio},
    };
    for (const auto& r : routes) {
        const RootRoute route = r.route;
        entries.append({QString::fromLatin1(r.name), [pages, route](AppServices& s) { return pages(route, s); }});
    }
    for (const auto& group : {studioGallery(), sourcesScenesGallery(), presenterGallery(), mediaGallery(), accountGallery()}) {
        entries.append(group);
    }
    return entries;
}
