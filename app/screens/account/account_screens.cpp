/*
 * Creates the account group's first pages without a parent, so the caller has to take ownership.
 */
#include "screens/account/account_screens.h"

#include "screens/account/intro_screen.h"
#include "screens/account/lock_screen.h"
#include "screens/account/welcome_screen.h"
#include "services/engine/clock.h"

namespace account {

QWidget* makeIntro(AppServices& services) { return new IntroScreen(services); }
QWidget* makeWelcome(AppServices& services) { return new WelcomeScreen(services); }
QWidget* makeLock(AppServices& services) {
    if (!services.lock) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("lockScreen"));
        return page;
    }
    // LockScreen is handed the lock and the clock by dereferencing; the system clock fills in when
    // the services have none.
    return new LockScreen(*services.lock, services.clock ? *services.clock : Clock::system());
}

}  // namespace account
