/*
 * Opens the settings and diagnostics screens, each time pushing a newly made one from the widget
 * that asked for it.
 */
#include "screens/page_links.h"

#include "screens/studio/diagnostics_screen.h"
#include "screens/studio/settings_screen.h"

namespace pages {

void openSettings(AppServices& services, QWidget* from) { push(from, new settings_page::SettingsScreen(services)); }
void openDiagnostics(AppServices& services, QWidget* from) {
    push(from, new diagnostics_page::DiagnosticsScreen(services));
}

}  // namespace pages
