// The one way the screens of this folder ask for a file, replaceable by tests.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace source_editor {

// Asks the operator for one file with a dialog titled `title`, limited to `extensions` (without
// dots). An empty text when nothing was chosen.
using FilePicker = std::function<QString(QWidget* parent, const QString& title, const QStringList& extensions)>;

// The picker in use: the platform's file-open dialog unless a test put another in place.
FilePicker& filePicker();

}  // namespace source_editor
