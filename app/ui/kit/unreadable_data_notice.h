// The notice that tells the operator, above the first page shown and until dismissed, which stores
// could not read their saved data at this start and were reset (the old data having been kept
// aside; the diagnostics page lists the copies), and which could not keep a copy of it, so that
// it was left where it was.
#pragma once

#include <QString>
#include <QStringList>

class StandingNotice;

// The notice's text for these stores, in the interface language: those whose data was kept aside,
// then those whose data was left in place.
QString unreadableDataNotice(const QStringList& storeNames, const QStringList& unkeptStoreNames = {});

// Shows the notice when stores were reset or left as they were and forgets them, so that it shows
// once. Answers whether it showed.
bool tellUnreadableData(StandingNotice& notice);
