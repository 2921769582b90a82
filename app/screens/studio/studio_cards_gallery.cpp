/*
 * Builds the gallery's studio pages: a grid of four cards, the settings and diagnostics screens,
 * and one page per tour step. Each entry pairs a name with a function that makes the widget from
 * the services it is given, so no page is built until its entry is called. The tour pages lay the
 * same grid under an overlay and put the overlay back on their step whenever they are resized or
 * shown.
 */
#include "screens/studio/studio_cards_gallery.h"

#include "screens/studio/diagnostics_screen.h"
#include "screens/studio/settings_screen.h"
#include "screens/studio/studio_slots.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"
#include "ui/tour/tour_overlay.h"
#include "ui/tour/tour_steps.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The four cards side by side, as the studio screen's wide layout places them.
QWidget* cardsPage(AppServices& services, QWidget* page = nullptr) {
    // A page passed in is filled in place, which lets TourStepPage use itself as the page;
    // otherwise a new widget without a parent is made, and the caller owns it.
    if (!page) page = new QWidget;
    page->setProperty("role", QStringLiteral("page"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    grid->addWidget(studio::makeSceneStrip(services, page), 0, 0, 1, 2);
    grid->addWidget(studio::makeMediaDeckCard(services, page), 1, 0, 2, 1);
    grid->addWidget(studio::makeOverlaysCard(services, page), 1, 1);
    grid->addWidget(studio::makeBumpersCard(services, page), 2, 1);
    // Row 3 stays empty and takes the spare height, so the cards keep to the top.
    grid->setRowStretch(3, 1);
    return page;
}

// The cards under the tour, held on one step.
class TourStepPage : public QWidget {
public:
    TourStepPage(AppServices& services, int step) : step_(step) {
        cardsPage(services, this);
        overlay_ = new TourOverlay(this, nullptr, Clock::system());
        overlay_->show();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Lays the cards out now instead of at a later event, so that the step is shown over cards
        // already in place.
        if (layout()) layout()->activate();
        overlay_->setGeometry(rect());
        overlay_->showStepNow(step_);
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (layout()) layout()->activate();
        overlay_->showStepNow(step_);
    }

private:
    int step_;
    TourOverlay* overlay_ = nullptr;
};

}  // namespace

QList<GalleryEntry> studioCardsGallery() {
    QList<GalleryEntry> entries = {
        {QStringLiteral("studio-cards"), [](AppServices& s) { return cardsPage(s); }},
        {QStringLiteral("settings"), [](AppServices& s) -> QWidget* { return new settings_page::SettingsScreen(s); }},
        {QStringLiteral("diagnostics"),
         [](AppServices& s) -> QWidget* {
             Diagnostics& log = s.diagnostics ? *s.diagnostics : Diagnostics::instance();
             // Sample lines go only into an empty log, so real entries are neither mixed with them
             // nor pushed out.
             if (log.lines().isEmpty()) {
                 log.log(QStringLiteral("engine: started the native core, canvas 1280x720@30"));
                 log.log(QStringLiteral("main: connect failed: connection refused"));
                 log.log(QStringLiteral("main: reconnecting in 2 s"));
             }
             // Copies kept aside by an earlier start, as the page lists them.
             PreferenceStore& prefs = PreferenceStore::instance();
             if (keptAsideCopies(prefs, QString()).isEmpty()) {
                 prefs.setString(QStringLiteral("studio_v1.bad.20261215T172400Z"), QStringLiteral("{\"sources\":["));
                 prefs.setStringList(QString::fromLatin1(stored_data::kSecureCopiesKey),
                                     {QStringLiteral("channels.bad.20261215T172400Z")});
             }
             return new diagnostics_page::DiagnosticsScreen(s);
         }},
    };
    for (int i = 0; i < tourSteps().size(); ++i) {
        // The index counts from 0 and the name from 1, padded to two digits: i = 0 gives
        // "tour-step-01", i = 9 gives "tour-step-10".
        entries.append({QStringLiteral("tour-step-%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                        [i](AppServices& s) -> QWidget* { return new TourStepPage(s, i); }});
    }
    return entries;
}
