// A failed system call as the file services word it: what was being done, then the system's
// own description of the error.
#pragma once

#include <QString>

// The system's description of `error` (an errno value), in the locale's encoding.
QString systemErrorText(int error);
// "`what`: " and that description, e.g. "could not create /tmp/a: Permission denied".
QString systemErrorText(const QString& what, int error);
