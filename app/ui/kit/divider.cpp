/*
 * Creates a frame marked only by its role, leaving its look to the style sheet.
 */
#include "ui/kit/divider.h"

#include <QFrame>
#include <QVariant>

namespace ui {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    return line;
}

}  // namespace ui
