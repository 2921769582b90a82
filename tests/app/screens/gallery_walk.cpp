#include "tests/app/screens/gallery_walk.h"

#include "screens/gallery.h"
#include "tests/app/screens/gallery_world.h"
#include "tests/app/screens/kit_sampler.h"
#include "ui/kit/dialogs.h"
#include "ui/text/app_locale.h"
#include "ui/theme/app_style.h"
#include "ui/theme/theme.h"

#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace {

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets the page's own animations (a dot filling, a card fading in) come to rest, so that what is
// checked is the page as it stays, however slowly a loaded machine runs them.
void settleAnimations(const QWidget* page) {
    auto running = [page] {
        const auto animations = page->findChildren<QAbstractAnimation*>();
        return std::any_of(animations.begin(), animations.end(), [](const QAbstractAnimation* a) {
            return a->state() == QAbstractAnimation::Running && a->loopCount() != -1;
        });
    };
    QDeadlineTimer deadline(5000);
    while (running() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

QString sizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

}  // namespace

void walkGallery(const GalleryWalk& walk) {
    theme::installAppStyle(*qApp);
    auto* world = new GalleryWorld;  // the core ends with the process, as in the gallery
    AppServices& services = world->services();
    const QSize window = GalleryEntry{}.size;
    for (const char* themeName : {"dark", "light"}) {
        theme::apply(*qApp, QLatin1String(themeName) == QLatin1String("dark") ? DeckColors::dark() : DeckColors::light());
        for (const char* lang : {"en", "fr"}) {
            AppLocale::instance().set(QString::fromLatin1(lang));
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
                    settle(120);
                    settleAnimations(page);
                    const int steps = scrollSteps(page);
                    for (int step = 0; step <= steps; ++step) {
                        if (step > 0) {
                            scrollTo(page, step);
                            settle(40);
                            settleAnimations(page);
                        }
                        walk.check(page, entry.name + look + u' ' + sizeText(size) +
                                             (step == steps && step > 0 ? QStringLiteral(" (scrolled)")
                                              : step > 0 ? QStringLiteral(" (scrolled %1)").arg(step)
                                                         : QString()));
                    }
                    delete page;
                }
            }
            auto checkDialog = [&](const QString& name) {
                QTimer::singleShot(150, [&, name] {
                    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!dialog) return;
                    walk.check(dialog, name + look);
                    dialog->reject();
                });
            };
            checkDialog(QStringLiteral("dialog-confirm"));
            ui::confirmDestructive(nullptr, QStringLiteral("End broadcast"), QStringLiteral("End broadcast"),
                                   QStringLiteral("End the current broadcast before switching channels."));
            checkDialog(QStringLiteral("dialog-prompt"));
            ui::promptText(nullptr, QStringLiteral("Main camera"), QStringLiteral("Rename"));
        }
    }
    AppLocale::instance().set(QStringLiteral("en"));
    theme::apply(*qApp, DeckColors::dark());
}
