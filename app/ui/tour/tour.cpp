/*
 * Decides when the guided tour opens and over which window. showEncoderTour opens it over a
 * visible context at once; for a hidden one it leaves a waiter that calls it again after the next
 * show. replayTourFromHome pops the navigator first and then gets there through a short timer.
 * Tours opened here share the bound settings and clock, so bindTour has to run before them for
 * tourSeen to be stored.
 */
#include "ui/tour/tour.h"

#include "services/engine/clock.h"
#include "ui/shell/navigator.h"
#include "ui/tour/tour_overlay.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

struct TourBinding {
    AppSettings* settings = nullptr;
    Clock* clock = nullptr;
};

TourBinding& binding() {
    static TourBinding b;
    return b;
}

// Read anew at each call, so a later bindTour reaches only the timers and overlays made after it.
Clock& tourClock() { return binding().clock ? *binding().clock : Clock::system(); }

// Waits for the studio to be back on screen, then starts the tour over `window` if it is
// still there.
class TourReplay : public QObject {
public:
    static constexpr int kDelayMs = 320;

    // The window owns the replay, so closing it for good during the delay also removes the pending
    // timer.
    explicit TourReplay(QWidget* window) : QObject(window), window_(window), timer_(tourClock().makeTimer()) {
        connect(timer_.get(), &Timer::timeout, this, [this] {
            if (window_ && window_->isVisible()) showEncoderTour(window_);
            // Deferred because this runs inside a signal of the timer that this object owns.
            deleteLater();
        });
        timer_->startOnce(kDelayMs);
    }

private:
    QPointer<QWidget> window_;
    std::unique_ptr<Timer> timer_;
};

// Starts the tour over `page` the next time it shows: a tour never opens over a page pushed
// above the studio.
class TourWhenShown : public QObject {
public:
    static constexpr const char* kName = "tourWhenShown";

    explicit TourWhenShown(QWidget* page) : QObject(page), page_(page) {
        setObjectName(QLatin1String(kName));
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == page_ && event->type() == QEvent::Show) {
            // Removed at the first show, so that hiding and showing the page again before the
            // queued call cannot queue a second tour.
            page_->removeEventFilter(this);
            // After the page has been laid out and drawn.
            QTimer::singleShot(0, this, [this] {
                if (page_) showEncoderTour(page_);
                deleteLater();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> page_;
};

}  // namespace

void bindTour(AppSettings* settings, Clock* clock) {
    binding().settings = settings;
    binding().clock = clock;
}

void showEncoderTour(QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    // One tour per window: a request made while one is running or paused is dropped.
    if (!window || tourOverlayOf(window)) return;
    if (context != window && !context->isVisible()) {
        // The object name marks a waiter already in place, so repeated requests for a hidden page
        // still open one tour.
        if (!context->findChild<QObject*>(QLatin1String(TourWhenShown::kName), Qt::FindDirectChildrenOnly))
            new TourWhenShown(context);
        return;
    }
    auto* overlay = new TourOverlay(window, binding().settings, tourClock());
    overlay->followHost(context);
    overlay->start();
}

bool tourHoldsKeys(QWidget* window) {
    const TourOverlay* overlay = tourOverlayOf(window);
    return overlay && overlay->holdsKeys();
}

void replayTourFromHome(QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return;
    if (Navigator* nav = Navigator::of(context)) nav->popToFirst();
    new TourReplay(window);
}
