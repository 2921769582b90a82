#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The maker's website, a setting of the build (FENNIX_MAKER_WEBSITE at compile time).
namespace ui {

QUrl makerWebsite();
// Opens the website in the external browser; when the opener refuses and `context` is still
// shown, shows the error notice "Could not open <host>".
void openCorvaneWebsite(QWidget* context);

}  // namespace ui
