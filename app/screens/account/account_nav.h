// Navigation steps the onboarding pages share.
#pragma once

#include "screens/account/onboarding_step.h"
#include "ui/shell/app_services.h"

class QWidget;

namespace account_nav {

// Closes every page above the first; the root page then shows what applies.
void backToFirst(QWidget* from);
// `from` (the top page) gives way to `page`.
void replaceWith(QWidget* from, QWidget* page);
// After a sign-in or a saved manual destination: back to the first page, or the PIN set-up in
// place of `from` when it was never offered.
void finishOnboarding(AppServices& services, QWidget* from);

}  // namespace account_nav
