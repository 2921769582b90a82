#include "screens/media/url_opener.h"

#include <QDesktopServices>

namespace {

class DesktopOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlOpener* installed = nullptr;

}  // namespace

UrlOpener& UrlOpener::current() {
    static DesktopOpener desktop;
    return installed ? *installed : desktop;
}

void UrlOpener::install(UrlOpener* opener) { installed = opener; }
