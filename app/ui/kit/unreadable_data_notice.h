// The notice that tells the operator, above the first page shown and until dismissed, which stores
// could not read their saved data at this start and were reset (the old data having been kept
// aside; the diagnostics page lists the copies).
#pragma once

#include <QString>
#include <QStringList>

class StandingNotice;

// The notice's text for these stores, in the interface language.
QString unreadableDataNotice(const QStringList& storeNames);

// Shows the notice when stores were reset and forgets them, so that it shows once. Answers
// whether it showed.
bool tellUnreadableData(StandingNotice& notice);
