/*
 * Turns an errno value into text, alone or after the caller's words.
 */
#include "services/files/system_error.h"

#include <cstring>

QString systemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString systemErrorText(const QString& what, int error) { return what + QStringLiteral(": ") + systemErrorText(error); }
