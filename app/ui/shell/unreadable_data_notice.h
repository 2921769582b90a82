// The notice that tells the operator, once, on the first page shown, which stores could not read
// their saved data at this start and were reset (the old data having been kept aside).
#pragma once

#include <QString>
#include <QStringList>

class NoticeHost;

// The notice's text for these stores, in the interface language.
QString unreadableDataNotice(const QStringList& storeNames);

// Shows the notice in `host` when stores were reset and forgets them, so that it shows once.
// Answers whether it showed.
bool tellUnreadableData(NoticeHost& host);
