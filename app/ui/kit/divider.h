// A thin rule between two parts of a panel: a frame with the role "divider", which the style
// sheet draws one pixel high in the line colour.
#pragma once

#include <QFrame>

namespace ui {

QFrame* divider(QWidget* parent);

}  // namespace ui
