/*
 * Each opener builds one media page from the shared services and hands it to `push` together with
 * the widget that asked, so a caller needs the common links header and not the class of the page
 * it opens.
 */
#include "screens/page_links.h"

#include "screens/media/bumpers_screen.h"
#include "screens/media/history_screen.h"
#include "screens/media/media_library_screen.h"
#include "screens/media/media_screen.h"
#include "screens/media/recordings_screen.h"

namespace pages {

void openMedia(AppServices& services, QWidget* from) { push(from, new MediaScreen(services)); }
void openMediaLibrary(AppServices& services, QWidget* from) { push(from, new MediaLibraryScreen(services)); }
void openBumpers(AppServices& services, QWidget* from) { push(from, new BumpersScreen(services)); }
void openRecordings(AppServices& services, QWidget* from) { push(from, new RecordingsScreen(services)); }
void openHistory(AppServices& services, QWidget* from) { push(from, new HistoryScreen(services)); }

}  // namespace pages
