// Removes credentials from texts before they are logged: stream keys in ingest URLs, sign-in tokens,
// passwords in URLs, and any secret the application has registered as such.
#pragma once

#include <QString>
#include <QStringList>

class LogRedaction {
public:
    static constexpr const char* kMask = "***";

    // Secrets shorter than this are not matched verbatim (they would mask ordinary words).
    static constexpr int kMinSecretLength = 4;

    // Masks what looks like a credential and every occurrence of the given secrets.
    static QString redact(const QString& text, const QStringList& secrets = {});
};
