#include "screens/page_links.h"

#include "ui/text/strings.h"

namespace pages {

void openSettings(AppServices&, QWidget* from) { push(from, placeholder(t("Settings"))); }
void openDiagnostics(AppServices&, QWidget* from) { push(from, placeholder(t("Diagnostics"))); }

}  // namespace pages
