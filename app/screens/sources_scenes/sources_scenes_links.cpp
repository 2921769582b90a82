#include "screens/page_links.h"

#include "ui/text/strings.h"

namespace pages {

void openSources(AppServices&, QWidget* from) { push(from, placeholder(t("Sources"))); }
void openSourceEditor(AppServices&, QWidget* from, const QString&) { push(from, placeholder(t("Sources"))); }
void openScenes(AppServices&, QWidget* from) { push(from, placeholder(t("Scenes"))); }
void openSceneEditor(AppServices&, QWidget* from, const QString&) { push(from, placeholder(t("Scenes"))); }

}  // namespace pages
