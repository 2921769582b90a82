/*
 * Adds a caption and then its field to the end of the column, and returns the field for the caller
 * to read or connect.
 */
#include "ui/kit/labelled_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

QLineEdit* labelledField(const QString& label, const QString& name, const QString& text, QVBoxLayout* column,
                         QWidget* parent) {
    auto* caption = new QLabel(label, parent);
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    // Lets a mnemonic in the caption, such as "&Name", move the focus to the field.
    caption->setBuddy(edit);
    column->addWidget(edit);
    return edit;
}

}  // namespace ui
