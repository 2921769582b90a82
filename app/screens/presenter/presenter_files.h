// The file-open dialog the presenter screens use, behind one seam so tests can answer in its
// place. An empty answer is a cancelled dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace presenter_files {

struct OpenRequest {
    QString title;          // shown as written
    QStringList extensions; // without dots: "png", "pdf"
    bool several = false;
};

using OpenFiles = std::function<QStringList(QWidget* parent, const OpenRequest& request)>;

// Local paths of the chosen files (none when cancelled).
QStringList open(QWidget* parent, const OpenRequest& request);
// Replaces the dialog (tests); an empty function brings the system dialog back.
void replaceDialog(OpenFiles dialog);

}  // namespace presenter_files
