/*
 * Asks for files through the replacement function if one is set, otherwise through Qt's dialog,
 * and returns the paths without empty entries. The replacement is shared by the whole program, so
 * replaceDialog() affects each later open().
 */
#include "screens/presenter/presenter_files.h"

#include <QFileDialog>
#include "ui/text/strings.h"
#include <QUrl>

namespace presenter_files {

namespace {

OpenFiles& replacement() {
    static OpenFiles dialog;
    return dialog;
}

QStringList systemDialog(QWidget* parent, const OpenRequest& request) {
    QStringList patterns;
    // "png" and "pdf" become the single filter "*.png *.pdf".
    for (const QString& ext : request.extensions) patterns.append(QStringLiteral("*.") + ext);
    const QString filter = patterns.join(u' ');
    if (request.several) return QFileDialog::getOpenFileNames(parent, t(request.title), QString(), filter);
    const QString one = QFileDialog::getOpenFileName(parent, t(request.title), QString(), filter);
    // Cancelling gives an empty string here, turned into an empty list to match the several-files
    // branch.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

}  // namespace

QStringList open(QWidget* parent, const OpenRequest& request) {
    const QStringList chosen = replacement() ? replacement()(parent, request) : systemDialog(parent, request);
    QStringList local;
    for (const QString& path : chosen)
        if (!path.isEmpty()) local.append(path);
    return local;
}

void replaceDialog(OpenFiles dialog) { replacement() = std::move(dialog); }

}  // namespace presenter_files
