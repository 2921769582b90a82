#pragma once

#include <QString>

namespace ui {

// A text as a menu item, button or tab shows it: every "&" doubled, so that none is taken as a
// keyboard mnemonic ("Bumpers & idents" reads as written, not "Bumpers _idents"). The studio
// uses no mnemonics; every text given to a QAction, QAbstractButton or QTabBar passes here.
QString actionText(const QString& text);

// The text a menu item, button or tab shows for `text` as Qt reads it: "&&" gives "&", a lone
// "&" disappears. For tests and the gallery's checks.
QString shownActionText(const QString& text);

}  // namespace ui
