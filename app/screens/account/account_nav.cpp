/*
 * Moves between onboarding pages through the Navigator found from the calling page;
 * finishOnboarding() picks one of the other two functions by the state of the lock.
 */
#include "screens/account/account_nav.h"

#include "screens/account/lock_setup_screen.h"
#include "screens/page_links.h"
#include "services/account/app_lock.h"
#include "ui/shell/navigator.h"

#include <QWidget>

namespace account_nav {

void backToFirst(QWidget* from) {
    if (Navigator* nav = Navigator::of(from)) nav->popToFirst();
}

void replaceWith(QWidget* from, QWidget* page) {
    Navigator* nav = Navigator::of(from);
    if (!nav) {
        pages::push(from, page);
        if (from && from->isWindow()) from->close();
        return;
    }
    // Popped only while `from` is on top; otherwise pop() would take away some other page.
    if (nav->currentWidget() == from) nav->pop();
    nav->push(page);
}

void finishOnboarding(AppServices& services, QWidget* from) {
    const bool hasPin = services.lock && services.lock->hasPin();
    const bool prompted = services.lock && services.lock->prompted();
    // With no lock service there is no PIN to offer.
    if (!services.lock || stepAfterOnboarding(hasPin, prompted) == OnboardingStep::backToFirst) {
        backToFirst(from);
        return;
    }
    replaceWith(from, new LockSetupScreen(*services.lock, true));
}

}  // namespace account_nav
