#pragma once

#include "ui/text/app_locale.h"

#include <QString>

// The line a page that is not built yet shows, in the interface language. These lines go away
// with the pages; they are not texts of the studio and so not in its French table.
inline QString pendingNote(const QString& english, const QString& french) {
    return AppLocale::instance().code() == QLatin1String("fr") ? french : english;
}
