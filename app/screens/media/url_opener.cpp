/*
 * One static pointer selects the opener for the whole process; while it is null, current() answers
 * a desktop opener created on first use.
 */
#include "screens/media/url_opener.h"

#include <QDesktopServices>

namespace {

class DesktopOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlOpener* installedOpener = nullptr;

}  // namespace

UrlOpener& UrlOpener::current() {
    static DesktopOpener desktop;
    return installedOpener ? *installedOpener : desktop;
}

void UrlOpener::install(UrlOpener* opener) { installedOpener = opener; }
