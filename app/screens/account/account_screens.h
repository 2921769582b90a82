// The account group's first pages, as the root page shows them.
#pragma once

#include "ui/shell/app_services.h"

class QWidget;

namespace account {
QWidget* makeIntro(AppServices& services);
QWidget* makeWelcome(AppServices& services);
// The lock page; a plain page saying the lock is missing when there is no lock service.
QWidget* makeLock(AppServices& services);
}  // namespace account
