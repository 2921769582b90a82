#pragma once

#include "screens/root/root_page.h"
#include "ui/shell/app_services.h"

#include <QMainWindow>

class FrameTimer;
class LifecycleAdapter;
class Navigator;
class NoticeHost;
class StandingNotice;

// The application's one window, titled with the product's name: the page stack with the root
// page first, the floating notice, the frame timer and the lifecycle adapter.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppServices& services, RoutePageFactory pages, QWidget* parent = nullptr);

    RootPage* root() const { return root_; }
    Navigator* navigator() const { return navigator_; }
    NoticeHost* notices() const { return notices_; }
    // The notice that stays until dismissed (saved data that was reset).
    StandingNotice* standingNotice() const { return standing_; }
    LifecycleAdapter* lifecycle() const { return lifecycle_; }

    // Closes every dialog, menu, sheet and tour, and every page above the root, so that nothing
    // stays readable over the lock page.
    void coverForLock();

private:
    RootPage* root_;
    Navigator* navigator_;
    NoticeHost* notices_;
    FrameTimer* frames_;
    LifecycleAdapter* lifecycle_;
    StandingNotice* standing_;
};

// Widgets that float over the pages (sheets, the tour) carry this property so the lock closes
// them too.
inline constexpr const char* kOverlayProperty = "fennixOverlay";
