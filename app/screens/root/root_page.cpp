/*
 * Keeps one page on screen that matches the current state. Notifications from the session, lock
 * and settings all end in reevaluate, which takes a snapshot through inputs, asks chooseRoute and
 * lets showPage swap the widget only when the route differs. Separately, the first drawn frame
 * queues startEngine through the event loop, and its future leads on to the account refresh. Each
 * service pointer may be null, and the matching step is then skipped or given a default.
 */
#include "screens/root/root_page.h"

#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/settings.h"
#include "ui/shell/lifecycle_adapter.h"

#include <QFutureWatcher>
#include <QStackedLayout>
#include <QTimer>

RootPage::RootPage(AppServices& services, RoutePageFactory pages, QWidget* parent)
    : QWidget(parent),
      services_(services),
      pages_(std::move(pages)),
      stack_(new QStackedLayout(this)),
      stats_((services.clock ? *services.clock : Clock::system()).now()) {
    setObjectName(QStringLiteral("root"));
    setProperty("role", QStringLiteral("page"));
    if (services_.session) connect(services_.session, &Session::changed, this, &RootPage::reevaluate);
    if (services_.lock) connect(services_.lock, &AppLock::changed, this, &RootPage::reevaluate);
    if (services_.settings) connect(services_.settings, &AppSettings::changed, this, &RootPage::reevaluate);
    // Builds the first page before the constructor returns. Nobody outside can be connected yet,
    // so the creator reads route() instead of waiting for routeChanged.
    reevaluate();
}

// A missing service leaves its fields at false. Without a lock service, for example, lockLoaded
// stays false and chooseRoute keeps answering progress.
RouteInputs RootPage::inputs() const {
    RouteInputs in;
    if (const Session* s = services_.session) {
        in.sessionLoaded = s->loaded();
        in.onboarded = s->onboarded();
        in.hasToken = s->token().has_value();
        in.hasManualChannel = s->manualChannel().has_value();
        in.hasSelectedChannel = s->selected().has_value();
    }
    if (const AppLock* lock = services_.lock) {
        in.lockLoaded = lock->loaded();
        in.hasPin = lock->hasPin();
        in.locked = lock->locked();
    }
    if (const AppSettings* settings = services_.settings) in.introSeen = settings->introSeen;
    return in;
}

void RootPage::reevaluate() {
    const RootRoute next = chooseRoute(inputs());
    // hasRoute_ is needed because route_ already starts as progress: without it, a first answer of
    // progress would look unchanged and no page would be made.
    if (hasRoute_ && next == route_) return;
    // Nothing pushed, no dialog and no sheet may stay readable above the lock page.
    if (next == RootRoute::lock) emit lockEngaging();
    // Stored before the page is built and the change is announced, so that a factory or slot
    // calling route() sees the new value. Slots of lockEngaging still see the old one.
    hasRoute_ = true;
    route_ = next;
    showPage();
    emit routeChanged(next);
}

void RootPage::rebuild() {
    if (hasRoute_) showPage();
}

void RootPage::showPage() {
    QWidget* page = pages_ ? pages_(route_, services_) : new QWidget;
    page->setParent(this);
    stack_->addWidget(page);
    // The new page becomes current before the old one leaves, so the stack does not fall empty in
    // between. The old page goes through deleteLater because this call may have started in a
    // signal from one of its own widgets.
    stack_->setCurrentWidget(page);
    if (content_) {
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = page;
}

void RootPage::startEngine() {
    if (engineStarted_) return;
    engineStarted_ = true;
    if (!services_.engineLink.init) return;
    const QFuture<void> started = services_.engineLink.init();
    // The watcher outlives this page so that a page removed meanwhile is noticed.
    auto* watcher = new QFutureWatcher<void>();
    // Becomes null when the page is destroyed, which the finished handler checks before it touches
    // the session.
    QPointer<RootPage> self(this);
    Session* session = services_.session;
    auto cacheLogo = services_.engineLink.cacheChannelLogo;
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, self, session, cacheLogo] {
        watcher->deleteLater();
        if (!self) return;
        if (session) {
            session->refresh();
            if (cacheLogo) cacheLogo(session->selected());
        }
    });
    // Set after the connection is made, so that a future that finishes early is still noticed.
    watcher->setFuture(started);
}

void RootPage::onFrame(const FrameTiming& timing) {
    // Further frames may arrive before the timer fires; this flag keeps them from queuing a second
    // start. With this page as context, the timer call is dropped if the page is destroyed first.
    if (!engineScheduled_) {
        engineScheduled_ = true;
        QTimer::singleShot(0, this, &RootPage::startEngine);
    }
    const Clock& clock = services_.clock ? *services_.clock : Clock::system();
    if (const auto line = stats_.add({timing}, clock.now())) {
        if (services_.diagnostics) services_.diagnostics->log(*line);
        else dlog(*line);
    }
}

void RootPage::onLifecycle(AppLifecycleState state) {
    // Without an isOnAir function the lock is told that nothing is on air.
    const bool onAir = services_.engineLink.isOnAir ? services_.engineLink.isOnAir() : false;
    if (services_.lock) services_.lock->onLifecycle(state, onAir);
    setBackgroundedFor(state);
}
