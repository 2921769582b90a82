#pragma once

#include "screens/root/root_page.h"

// The page each route shows. Screens that are still being built appear as plain pages that
// say so; each entry is replaced by its real screen as that lands.
RoutePageFactory defaultRoutePages();

// The blank page with a centred circular progress indicator and no app bar.
QWidget* makeProgressPage();
