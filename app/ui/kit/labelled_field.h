// A one-line text field under its caption, both added to a column: the caption (role
// "fieldLabel") is the field's buddy and its text the field's accessible name.
#pragma once

#include <QString>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace ui {

// `label` is shown as given (look it up first where it is to be); `name` is the field's object
// name and `text` what it holds at first.
QLineEdit* labelledField(const QString& label, const QString& name, const QString& text, QVBoxLayout* column,
                         QWidget* parent);

}  // namespace ui
