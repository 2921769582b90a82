/*
 * Creates account pages and pushes them from the page given as `from`, so callers need only these
 * functions and not the page classes.
 */
#include "screens/page_links.h"

#include "screens/account/about_screen.h"
#include "screens/account/channel_picker_screen.h"
#include "screens/account/destinations_screen.h"
#include "screens/account/lock_setup_screen.h"
#include "screens/account/manual_connection_screen.h"

namespace pages {

// `true` tells the picker it was pushed: it shows its back button and closes after a choice.
void openChannelPicker(AppServices& services, QWidget* from) { push(from, new ChannelPickerScreen(services, true)); }
void openAbout(AppServices& services, QWidget* from) { push(from, new AboutScreen(services)); }
void openDestinations(AppServices& services, QWidget* from) { push(from, new DestinationsScreen(services)); }
void openManualConnection(AppServices& services, QWidget* from, const std::optional<Channel>& channel, bool) {
    push(from, new ManualConnectionScreen(services, channel));
}
void openLockSetup(AppServices& services, QWidget* from, bool firstRun) {
    // The page takes the lock by reference, so without a lock nothing opens.
    if (services.lock) push(from, new LockSetupScreen(*services.lock, firstRun));
}

}  // namespace pages
