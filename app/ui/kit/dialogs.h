#pragma once

#include <QString>
#include <optional>

class QWidget;

// The kit's two modal dialogs. Titles, labels and button texts are looked up with t().
namespace ui {

// True only when the `yes` button was pressed; the `no` button, Escape or closing the window
// give false.
bool confirm(QWidget* parent, const QString& title, const QString& yes, const QString& body = QString(),
             const QString& no = QStringLiteral("Cancel"));
// The same for an action that cannot be undone (ending a broadcast, deleting): `yes` in the
// danger colour, and the safe `no` is the default, so Enter never confirms it.
bool confirmDestructive(QWidget* parent, const QString& title, const QString& yes, const QString& body = QString(),
                        const QString& no = QStringLiteral("Cancel"));

// The text as typed (not trimmed, possibly empty) on "Save"; none on "Cancel" or dismissal.
std::optional<QString> promptText(QWidget* parent, const QString& initial, const QString& title,
                                  const QString& label = QStringLiteral("Name"), int maxLines = 1);

}  // namespace ui
