/*
 * Supplies the table from route to page that RootPage calls whenever it needs a new widget, with
 * the spinner page as both the progress route and the fallback.
 */
#include "screens/root/route_pages.h"

#include "screens/account/account_screens.h"
#include "screens/account/channel_picker_slot.h"
#include "screens/studio/studio_screen.h"
#include "ui/kit/spinner.h"

#include <QVBoxLayout>

QWidget* makeProgressPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("progressPage"));
    page->setProperty("role", QStringLiteral("page"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new Spinner(40, page), 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

RoutePageFactory defaultRoutePages() {
    // Captures nothing, so the factory can be copied and kept freely. The spinner and studio pages
    // are created without a parent; RootPage::showPage takes them over.
    return [](RootRoute route, AppServices& services) -> QWidget* {
        switch (route) {
        case RootRoute::progress: return makeProgressPage();
        case RootRoute::intro: return account::makeIntro(services);
        case RootRoute::lock: return account::makeLock(services);
        case RootRoute::welcome: return account::makeWelcome(services);
        case RootRoute::channelPicker: return account::makeChannelPicker(services, false);
        case RootRoute::studio: return new studio::StudioScreen(services);
        }
        // A value outside the enumerators shows the spinner, since showPage uses the result
        // without a null check.
        return makeProgressPage();
    };
}
