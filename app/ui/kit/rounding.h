#pragma once

#include <cmath>

// The program's one rounding rule for numbers shown or mixed: halves away from zero
// (2.5 -> 3, -2.5 -> -3). std::round already rounds that way; the name makes the rule visible
// at every call.
namespace ui {

inline double roundHalfAway(double value) { return std::round(value); }

}  // namespace ui
