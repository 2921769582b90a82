#include "screens/page_links.h"

#include "ui/text/strings.h"

namespace pages {

void openMedia(AppServices&, QWidget* from) { push(from, placeholder(t("Media"))); }
void openMediaLibrary(AppServices&, QWidget* from) { push(from, placeholder(t("Media library"))); }
void openBumpers(AppServices&, QWidget* from) { push(from, placeholder(t("Bumpers & idents"))); }
void openRecordings(AppServices&, QWidget* from) { push(from, placeholder(t("Recordings"))); }
void openHistory(AppServices&, QWidget* from) { push(from, placeholder(t("Broadcast history"))); }

}  // namespace pages
