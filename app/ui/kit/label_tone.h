// A label's tone: the style sheet colours a label by its "tone" property ("muted", "danger",
// "accent"…; empty for the plain text colour).
#pragma once

#include <QString>

class QLabel;

namespace ui {

// Gives `label` that tone, polished again at once so that its colour follows; no work when it
// already has it.
void setTone(QLabel* label, const QString& tone);

}  // namespace ui
