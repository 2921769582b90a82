#include "tests/app/screens/gallery_walk.h"

#include "screens/gallery.h"
#include "tests/app/screens/gallery_steps.h"
#include "tests/app/screens/gallery_world.h"
#include "tests/app/screens/kit_sampler.h"
#include "tests/app/screens/paint_record.h"
#include "ui/kit/dialogs.h"
#include "ui/theme/app_style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Switches the theme on the shown settings page's own appearance control, as the operator does,
// and checks the page from its top to its bottom, one screenful at a time.
void checkAfterThemeSwitch(GalleryWorld& world, QWidget* page, ThemeMode to, const QString& where, const GalleryWalk& walk) {
    if (!world.chooseTheme(page, to)) {
        ADD_FAILURE() << where.toStdString() << ": the page's appearance control did not switch the theme";
        return;
    }
    const auto areas = page->findChildren<QAbstractScrollArea*>();
    int screens = 1;
    for (QAbstractScrollArea* area : areas) {
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->minimum());
        const int range = bar->maximum() - bar->minimum();
        if (bar->pageStep() > 0) screens = std::max(screens, 1 + (range + bar->pageStep() - 1) / bar->pageStep());
    }
    for (int screen = 0; screen < screens; ++screen) {
        for (QAbstractScrollArea* area : areas) {
            QScrollBar* bar = area->verticalScrollBar();
            bar->setValue(std::min(bar->maximum(), bar->minimum() + screen * bar->pageStep()));
        }
        settle(40);
        settleAnimations(page, where);
        walk.check(page, where + QStringLiteral(" (screen %1)").arg(screen + 1));
    }
}

// How many screenfuls past the first the page's scrolled areas hold: the walk looks at each, so
// that what lies in the middle of a long column (a panel between two others) is seen too.
int scrollSteps(const QWidget* page) {
    int steps = 0;
    for (const QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
        for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            if (bar->maximum() > bar->minimum())
                steps = std::max(steps, (bar->maximum() - bar->minimum() + bar->pageStep() - 1) / std::max(1, bar->pageStep()));
        }
    }
    return steps;
}

// Every scrolled area a screenful further per step, the last step at its end.
void scrollTo(QWidget* page, int step) {
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            bar->setValue(std::min(bar->maximum(), bar->minimum() + step * std::max(1, bar->pageStep())));
    }
}

// The scrolled areas of `page` that scroll inside another one (a panel's list in a column that
// scrolls): scrolling every area a screenful at a time together shows such a list's first
// screens only while its column shows something else, so the walk scrolls each on its own too.
QList<QAbstractScrollArea*> nestedAreas(QWidget* page) {
    QList<QAbstractScrollArea*> nested;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
        const QScrollBar* bar = area->verticalScrollBar();
        if (!area->isVisible() || bar->maximum() <= bar->minimum()) continue;
        for (QWidget* w = area->parentWidget(); w && w != page; w = w->parentWidget()) {
            auto* outer = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
            if (outer && outer->viewport() == w) {
                nested.append(area);
                break;
            }
        }
    }
    return nested;
}

// Scrolls the areas around `area`, outermost first, so that as much of it shows as they can.
void bringIntoView(QAbstractScrollArea* area, QWidget* page) {
    QList<QScrollArea*> around;
    for (QWidget* w = area->parentWidget(); w && w != page; w = w->parentWidget()) {
        auto* outer = qobject_cast<QScrollArea*>(w->parentWidget());
        if (outer && outer->viewport() == w) around.prepend(outer);
    }
    for (QScrollArea* outer : around) outer->ensureWidgetVisible(area, 0, 0);
}

QString sizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

}  // namespace

void walkGallery(const GalleryWalk& walk) {
    theme::installAppStyle(*qApp);
    auto* world = new GalleryWorld;  // the core ends with the process, as in the gallery
    AppServices& services = world->services();
    const QSize window = GalleryEntry{}.size;
    for (const char* themeName : {"dark", "light"}) {
        const bool dark = QLatin1String(themeName) == QLatin1String("dark");
        world->startTheme(dark ? ThemeMode::dark : ThemeMode::light);
        for (const char* lang : {"en", "fr"}) {
            world->startLanguage(QString::fromLatin1(lang));
            const QString look = QStringLiteral(" %1-%2").arg(QLatin1String(themeName), QLatin1String(lang));
            QList<GalleryEntry> entries = galleryScreens();
            entries.append({QStringLiteral("kit"), [](AppServices&) { return makeKitSampler(); }});
            for (const GalleryEntry& entry : entries) {
                QList<QSize> sizes{entry.size};
                if (entry.size == window) sizes += walk.windowSizes;
                for (const QSize size : sizes) {
                    world->restorePreview();
                    QWidget* page = entry.make(services);
                    page->setAttribute(Qt::WA_StyledBackground);
                    page->resize(size);
                    page->show();
                    const QString where = entry.name + look + u' ' + sizeText(size);
                    settle(120);
                    settleAnimations(page, where);
                    const int steps = scrollSteps(page);
                    for (int step = 0; step <= steps; ++step) {
                        if (step > 0) {
                            scrollTo(page, step);
                            settle(40);
                            settleAnimations(page, where);
                        }
                        walk.check(page, where +
                                             (step == steps && step > 0 ? QStringLiteral(" (scrolled)")
                                              : step > 0 ? QStringLiteral(" (scrolled %1)").arg(step)
                                                         : QString()));
                    }
                    for (QAbstractScrollArea* area : nestedAreas(page)) {
                        scrollTo(page, 0);
                        bringIntoView(area, page);
                        QScrollBar* bar = area->verticalScrollBar();
                        const int screens = (bar->maximum() - bar->minimum() + bar->pageStep() - 1) / std::max(1, bar->pageStep());
                        for (int screen = 0; screen <= screens; ++screen) {
                            bar->setValue(std::min(bar->maximum(), bar->minimum() + screen * std::max(1, bar->pageStep())));
                            settle(40);
                            settleAnimations(page, where);
                            walk.check(page, where + QStringLiteral(" (%1 scrolled %2)").arg(widgetName(area)).arg(screen));
                        }
                    }
                    // Tab stops and their marks are the same in either language: the walk tabs
                    // through the English pages, in both themes.
                    if (size == entry.size && walk.tabThrough && QLatin1String(lang) == QLatin1String("en")) {
                        scrollTo(page, 0);
                        settle(40);
                        walk.tabThrough(page, where);
                    }
                    if (size == entry.size && walk.themeSwitched.contains(entry.name)) {
                        const QString switched = dark ? QStringLiteral(" switched to light") : QStringLiteral(" switched to dark");
                        checkAfterThemeSwitch(*world, page, dark ? ThemeMode::light : ThemeMode::dark, where + switched, walk);
                        world->startTheme(dark ? ThemeMode::dark : ThemeMode::light);
                    }
                    delete page;
                }
            }
            checkDialog(QStringLiteral("dialog-confirm") + look, [] {
                ui::confirmDestructive(nullptr, QStringLiteral("End broadcast"), QStringLiteral("End broadcast"),
                                       QStringLiteral("End the current broadcast before switching channels."));
            }, walk.check);
            checkDialog(QStringLiteral("dialog-prompt") + look,
                        [] { ui::promptText(nullptr, QStringLiteral("Main camera"), QStringLiteral("Rename")); },
                        walk.check);
        }
    }
    world->startLanguage(QStringLiteral("en"));
    world->startTheme(ThemeMode::dark);
}
