/*
 * Opens the overlays page from a given widget, building a new screen on each call.
 */
#include "screens/page_links.h"

#include "screens/presenter/overlays_screen.h"

namespace pages {

void openOverlays(AppServices& services, QWidget* from) { push(from, new OverlaysScreen(services)); }

}  // namespace pages
