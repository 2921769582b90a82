// What a page shows in place of an empty list, centred: a large icon in the faint colour, a title,
// a muted line under it, and the page's own action (a button) below them when it has one.
#pragma once

#include <QString>

class QWidget;

namespace ui {

struct EmptyState {
    QString icon;     // Material icon name
    QString heading;  // shown as given
    QString text;     // shown as given, wrapped
    QWidget* action = nullptr;  // placed centred under the text; the block takes it over
    int iconSize = 64;
    int topMargin = 40;
    int spacing = 12;
};

// The block, keyed `objectName`.
QWidget* emptyState(const QString& objectName, const EmptyState& state, QWidget* parent = nullptr);

}  // namespace ui
