/*
 * Hands the address set at build time to the desktop's opener and reports a refusal on the calling
 * widget.
 */
#include "ui/kit/website.h"

#include "ui/kit/notice.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWidget>

#ifndef FENNIX_MAKER_WEBSITE
#define FENNIX_MAKER_WEBSITE "https://www.corvane.com"
#endif

namespace ui {

QUrl makerWebsite() { return QUrl(QStringLiteral(FENNIX_MAKER_WEBSITE)); }

void openCorvaneWebsite(QWidget* context) {
    // Turns null if the widget is destroyed while the opener runs; a null context simply gets no
    // notice.
    QPointer<QWidget> guard(context);
    const QUrl url = makerWebsite();
    if (QDesktopServices::openUrl(url)) return;
    if (guard && guard->isVisible()) showSnack(guard, QStringLiteral("Could not open ") + url.host(), true);
}

}  // namespace ui
