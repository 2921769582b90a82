#pragma once

class QWidget;

namespace media_screen {

// Closes a pushed page: pops it from its navigator when it is the top page, else closes its
// window (a page shown on its own).
void closePage(QWidget* page);

}  // namespace media_screen
