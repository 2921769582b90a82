// Messages the program composes away from the screens (the panel client's failures, the session's
// store errors), shown in the interface language. Such a message is a text of the table, or a
// text of the table with values put in ("Request failed ({n})", "the panel did not answer within
// %1 s"), or a prefix of the table followed by another such message ("Request failed: " and why).
// The values stay as they are; a message the table does not know (the panel's own words, a
// system library's description) is shown as written.
#pragma once

#include <QString>

QString shownMessage(const QString& english);
