#include "ui/shell/main_window.h"

#include "services/engine/clock.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/notice.h"
#include "ui/kit/save_failure_notice.h"
#include "ui/kit/standing_notice.h"
#include "ui/shell/frame_timer.h"
#include "ui/shell/lifecycle_adapter.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_size.h"
#include "ui/kit/unreadable_data_notice.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QScreen>

MainWindow::MainWindow(AppServices& services, RoutePageFactory pages, QWidget* parent)
    : QMainWindow(parent),
      root_(new RootPage(services, std::move(pages))),
      navigator_(new Navigator(root_, this)),
      notices_(new NoticeHost(services.clock ? *services.clock : Clock::system(), this)),
      frames_(new FrameTimer(this)),
      lifecycle_(new LifecycleAdapter(this)),
      standing_(new StandingNotice()) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromLatin1(kProductName));
    // The standing notice sits above the pages, so it covers none of their controls.
    setCentralWidget(noticeOverPages(standing_, navigator_, this));
    setMinimumSize(window_size::kSmallest);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(screen ? window_size::onScreen(screen->availableSize()) : QSize(1280, 800));
    connect(frames_, &FrameTimer::frameDrawn, root_, &RootPage::onFrame);
    connect(lifecycle_, &LifecycleAdapter::changed, root_, &RootPage::onLifecycle);
    connect(root_, &RootPage::lockEngaging, this, &MainWindow::coverForLock);
    // Stores that had to reset their saved data say so above the first page, until dismissed.
    tellUnreadableData(*standing_);
    // Saves that fail say so there too, until one succeeds or the operator dismisses it.
    new SaveFailureNotice(*standing_, this);
}

void MainWindow::coverForLock() {
    // Modal dialogs first (each one's own event loop ends), then menus and floating layers.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) dialog->reject();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) menu->close();
    }
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->property(kOverlayProperty).toBool() && child->isVisible()) child->close();
    }
    navigator_->popToFirst();
}
