#include "screens/page_links.h"

#include "ui/text/strings.h"

namespace pages {

void openOverlays(AppServices&, QWidget* from) { push(from, placeholder(t("Overlays"))); }

}  // namespace pages
