// Hands a file or folder address to the desktop ("open with the default application", "show in
// folder"), behind one replaceable object so tests can watch and refuse.
#pragma once

#include <QUrl>

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the desktop refused the address.
    virtual bool open(const QUrl& url) = 0;

    static UrlOpener& current();
    // Installs `opener` (not owned); nullptr puts the desktop's back.
    static void install(UrlOpener* opener);
};
