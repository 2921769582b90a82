#pragma once

#include "models/app_lifecycle.h"
#include "screens/root/root_route.h"
#include "ui/shell/app_services.h"
#include "ui/shell/frame_stats.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;

// Makes the page for a route (the real screens, or placeholders while they are built).
using RoutePageFactory = std::function<QWidget*(RootRoute, AppServices&)>;

// The home page of the main window. It shows the first page that applies (chooseRoute) in
// place, re-evaluated whenever the session, the lock or the settings notify; starts the engine
// once after the first frame; forwards every lifecycle change to the app lock and keeps the
// `backgrounded` flag; and writes frame-timing statistics to the diagnostics log.
class RootPage : public QWidget {
    Q_OBJECT
public:
    RootPage(AppServices& services, RoutePageFactory pages, QWidget* parent = nullptr);

    RootRoute route() const { return route_; }
    QWidget* content() const { return content_; }
    RouteInputs inputs() const;
    bool engineStarted() const { return engineStarted_; }

    // The one engine start; later calls do nothing. Once the engine has started, and only if
    // this page still exists, the account is refreshed and the channel logo cached.
    void startEngine();

public slots:
    // A frame of the window was drawn: counts it, and schedules the engine start after the
    // first one.
    void onFrame(const FrameTiming& timing);
    void onLifecycle(AppLifecycleState state);
    void reevaluate();
    // Builds the current route's page again (the pages take the theme's colours when they are
    // made); the route stays and nothing is announced.
    void rebuild();

signals:
    // The lock is about to cover the studio: everything above the root must close first.
    void lockEngaging();
    void routeChanged(RootRoute route);

private:
    void showPage();

    AppServices& services_;
    RoutePageFactory pages_;
    QStackedLayout* stack_;
    QWidget* content_ = nullptr;
    RootRoute route_ = RootRoute::progress;
    bool hasRoute_ = false;
    bool engineStarted_ = false;
    bool engineScheduled_ = false;
    FrameStats stats_;
};
