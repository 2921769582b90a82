/*
 * Keeps the file dialog behind one replaceable function, so callers need not use QFileDialog
 * directly.
 */
#include "screens/sources_scenes/file_picker.h"

#include <QFileDialog>

namespace source_editor {

// Returns a reference, so assigning to it changes the picker for all callers. Extensions come
// without a dot: "png" and "jpg" give "Files (*.png *.jpg)". Cancelling returns an empty string.
FilePicker& filePicker() {
    static FilePicker picker = [](QWidget* parent, const QString& title, const QStringList& extensions) {
        QStringList patterns;
        for (const QString& e : extensions) patterns.append(QStringLiteral("*.") + e);
        return QFileDialog::getOpenFileName(parent, title, QString(),
                                            QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    };
    return picker;
}

}  // namespace source_editor
