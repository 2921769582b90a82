// The screenshot gallery's index page: one row per screen, its four pictures side by side
// (dark and light, English and French).
#pragma once

#include <QString>
#include <QStringList>

namespace screenshots {

// The screens that have pictures in `folder` (files <screen>-<dark|light>-<en|fr>.png): those
// of `order` first, in that order, then any others by name.
QStringList screensIn(const QString& folder, const QStringList& order);

// The index page's HTML for `screens`; pictures are linked by their file names.
QString indexHtml(const QStringList& screens, const QString& folder);

// Writes <folder>/index.html; false when it cannot be written.
bool writeIndex(const QString& folder, const QStringList& order);

}  // namespace screenshots
