// Texts across the boundary to the native media core: NUL-terminated UTF-8 both ways.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A text the core hands out (it keeps the buffer): decoded at once into an own string.
// NULL reads as "". A multi-byte character cut off at the end (the core cuts long lines at a
// byte count) is dropped; other invalid bytes become U+FFFD.
QString textFromCore(const char* text);

// A text for the core: UTF-8 with its terminating NUL. The core reads up to the first NUL,
// so a text with an embedded NUL reaches it cut there.
QByteArray textToCore(const QString& text);

// A file path for the core, or none when it holds a NUL character: cutting it there would
// name a different file, so such a path is refused instead.
std::optional<QByteArray> pathToCore(const QString& path);
