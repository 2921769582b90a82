#pragma once

#include <QString>

namespace ui {

// A channel badge's initials: the first character (a whole code point) of each of the first
// two words, upper-cased; "?" for a name of white space only.
QString initials(const QString& name);

}  // namespace ui
