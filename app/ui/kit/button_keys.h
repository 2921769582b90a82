// Return and Enter press the focused push or tool button as Space does, for every button of the
// program: once, as the key goes down (its auto-repeats are taken and do nothing). Qt's buttons
// answer these keys only in a dialog; a button in a dialog is left to the dialog, which presses
// its default button (or the focused auto-default one) as Qt's dialogs do.
#pragma once

class QApplication;

namespace ui {

// Installs the keys on the application once (later calls do nothing).
void installButtonKeys(QApplication& app);

}  // namespace ui
