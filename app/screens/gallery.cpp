/*
 * Puts together the list of named screens with the function that builds each one. galleryScreens()
 * first wraps the root routes around the default page factory, then adds the monitor sampler, then
 * the lists of the separate groups, in that order. The route entries and the sampler create no
 * widget until their function is called with the services.
 */
#include "screens/gallery.h"

#include "screens/root/route_pages.h"
#include "screens/studio/studio_rules.h"
#include "services/engine/engine.h"
#include "ui/kit/deck_card.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/monitor_view/vu_meter.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The live monitors and meters on their own, as every screen that shows them draws them.
QWidget* makeMonitorSampler(AppServices& services) {
    // The page is made without a parent, so it belongs to whoever calls the function.
    auto* page = new QWidget;
    page->setProperty("role", QStringLiteral("page"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    // Monitors and meters are bound to the engine's native core and its Meters by reference, so
    // without an engine the page stays blank.
    if (!services.engine) return page;
    NativeCore& core = services.engine->native();
    auto* row = new QHBoxLayout;
    const QString preview = studio::monitorLabel(QStringLiteral("Preview"), nullptr);
    const QString programme = studio::monitorLabel(QStringLiteral("Live"), nullptr);
    // The stretch factors 2 here and 3 on the next monitor share the row's width in that ratio.
    row->addWidget(new MonitorView(core, MonitorParams{1, -1, 10, 16.0 / 9.0, 480, preview, false, theme::deck().ok}), 2);
    row->addWidget(new MonitorView(core, MonitorParams{0, -1, 20, 16.0 / 9.0, 800, programme, true, std::nullopt}), 3);
    column->addLayout(row);
    auto* card = new DeckCard(page, 16);
    Meters& meters = services.engine->meters();
    card->body()->addWidget(new VuMeter(meters, [](const Meters& m) { return m.mic; }));
    card->body()->addWidget(new MasterMeter(meters));
    // The callback is empty: moving this slider changes no real gain.
    card->body()->addWidget(new GainSlider(1.0, 2.0, [](double) {}));
    column->addWidget(card);
    column->addStretch(1);
    return page;
}

}  // namespace

QList<GalleryEntry> galleryScreens() {
    const RoutePageFactory pages = defaultRoutePages();
    QList<GalleryEntry> entries;
    const struct { const char* name; RootRoute route; } routes[] = {
        {"root-progress", RootRoute::progress},   {"root-intro", RootRoute::intro},
        {"root-lock", RootRoute::lock},           {"root-welcome", RootRoute::welcome},
        {"root-channel-picker", RootRoute::channelPicker}, {"root-studio", RootRoute::studio},
    };
    for (const auto& r : routes) {
        // The route and the page factory are captured by value, since the table and the factory
        // are locals that are gone when the entries are called. Setting only the name and the
        // function leaves the size at its default of 1280 by 800.
        const RootRoute route = r.route;
        entries.append({QString::fromLatin1(r.name), [pages, route](AppServices& s) { return pages(route, s); }});
    }
    entries.append({QStringLiteral("monitors"), makeMonitorSampler});
    for (const auto& group : {studioGallery(), studioCardsGallery(), sourcesScenesGallery(), remoteCameraGallery(), presenterGallery(),
                              mediaGallery(), accountGallery()}) {
        // Appending a list adds its entries one by one, so the result stays flat.
        entries.append(group);
    }
    return entries;
}
