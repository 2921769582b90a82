/*
 * Changes the property and polishes again, since a style sheet does not re-evaluate property
 * selectors by itself.
 */
#include "ui/kit/label_tone.h"

#include <QLabel>
#include <QStyle>
#include <QVariant>

namespace ui {

void setTone(QLabel* label, const QString& tone) {
    if (label->property("tone").toString() == tone) return;
    label->setProperty("tone", tone);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

}  // namespace ui
