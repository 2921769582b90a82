#pragma once

#include <QString>

namespace ui {

// A channel badge's initials: the first character (a whole code point) of each of the first
// two words, upper-cased; "?" for a name of white space only. Any Unicode white space (a tab, a
// no-break space, an em space, a line separator) separates words.
QString initials(const QString& name);

}  // namespace ui
