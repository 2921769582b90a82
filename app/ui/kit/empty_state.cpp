/*
 * Stacks icon, heading, text and optional action in one column of a box that becomes their parent,
 * so deleting the box deletes them too. The icon's colour is read once, when the block is built,
 * so it does not follow a later palette change.
 */
#include "ui/kit/empty_state.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui {

QWidget* emptyState(const QString& objectName, const EmptyState& state, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, state.topMargin, 24, 24);
    column->setSpacing(state.spacing);
    column->addWidget(iconLabel(state.icon, state.iconSize, QColor::fromRgba(theme::deck().faint), box), 0,
                      Qt::AlignHCenter);
    auto* heading = new QLabel(state.heading, box);
    heading->setProperty("role", QStringLiteral("title"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* text = new QLabel(state.text, box);
    text->setProperty("role", QStringLiteral("muted"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    // Adding it to the column makes `box` its parent; without an action the text ends the block.
    if (state.action) column->addWidget(state.action, 0, Qt::AlignHCenter);
    return box;
}

}  // namespace ui
