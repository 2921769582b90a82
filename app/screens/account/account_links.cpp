#include "screens/page_links.h"

#include "ui/text/strings.h"

namespace pages {

void openChannelPicker(AppServices&, QWidget* from) { push(from, placeholder(t("Choose a channel"))); }
void openAbout(AppServices&, QWidget* from) { push(from, placeholder(t("About"))); }
void openDestinations(AppServices&, QWidget* from) { push(from, placeholder(t("Multistream destinations"))); }
void openManualConnection(AppServices&, QWidget* from, const std::optional<Channel>&, bool) {
    push(from, placeholder(t("Manual connection")));
}
void openLockSetup(AppServices&, QWidget* from, bool) { push(from, placeholder(t("App lock (PIN)"))); }

}  // namespace pages
