/*
 * Turns the operator's choice into a list of media paths. The kind of choice is asked first:
 * chosen files come straight back as a finished future, while a folder is scanned in the
 * background and, if there is a context widget, the result passes through that widget's thread so
 * notices can be shown. Cancelling a dialog gives an empty list, not an error.
 */
#include "screens/media/media_picker.h"

#include "screens/media/file_dialogs.h"
#include "services/playout/media_item.h"
#include "services/work/work_pools.h"
#include "ui/kit/notice.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace media_screen {

namespace {

// Why `folder` cannot be listed, in the system's words; none when it can.
std::optional<QString> unreadableReason(const QString& folder) {
    // Opening the folder through the system yields an errno to report, which a plain QDir listing
    // does not: there, an unreadable folder looks the same as an empty one.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return std::nullopt;
}

}  // namespace

QStringList mediaExtensions() {
    return {"mp4", "mov", "mkv", "m4v", "webm", "avi", "ts", "mts", "wmv", "png", "jpg", "jpeg", "webp", "bmp", "gif"};
}

FolderScan scanMediaFolder(const QString& folder, int limit) {
    FolderScan scan;
    if (const std::optional<QString> reason = unreadableReason(folder)) {
        scan.error = *reason;
        return scan;
    }
    QStringList pending{folder};
    while (!pending.isEmpty() && scan.paths.size() < limit) {
        const QDir dir(pending.takeFirst());
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        QStringList subFolders;
        for (const QFileInfo& entry : entries) {
            // A link to a parent folder would otherwise lead the walk round in circles.
            if (entry.isSymLink()) continue;
            if (entry.isDir()) {
                subFolders << entry.filePath();
                continue;
            }
            if (!entry.isFile()) continue;
            const QString path = entry.filePath();
            if (!MediaItem::isVideoPath(path) && !MediaItem::isImagePath(path)) continue;
            scan.paths << path;
            // This leaves only the inner loop; the outer condition then ends the walk. The limit
            // cuts in walk order, before the sort, so the paths kept need not be the first ones by
            // character code.
            if (scan.paths.size() >= limit) break;
        }
        // Depth first, in name order.
        pending = subFolders + pending;
    }
    std::sort(scan.paths.begin(), scan.paths.end());
    return scan;
}

QFuture<QStringList> pickMedia(QWidget* context) {
    FileDialogs& dialogs = FileDialogs::current();
    const std::optional<FileDialogs::PickKind> kind = dialogs.askPickKind(context);
    if (!kind) return QtFuture::makeReadyFuture(QStringList());
    if (*kind == FileDialogs::PickKind::files)
        return QtFuture::makeReadyFuture(dialogs.chooseFiles(context, QStringLiteral("Choose media"), mediaExtensions()));

    const std::optional<QString> folder = dialogs.chooseFolder(context);
    if (!folder) return QtFuture::makeReadyFuture(QStringList());
    const QString chosen = *folder;
    // With no widget to show a notice on, a scan error is dropped and the caller simply gets an
    // empty list.
    if (!context) return work::inBackground([chosen] { return scanMediaFolder(chosen).paths; });
    QPointer<QWidget> shown(context);
    return work::inBackground([chosen] { return scanMediaFolder(chosen); }).then(context, [shown](const FolderScan& scan) {
        if (scan.error) {
            if (shown) ui::showSnack(shown, QStringLiteral("Could not read that folder: ") + *scan.error, true);
            return QStringList();
        }
        if (scan.paths.isEmpty() && shown)
            ui::showSnack(shown, QStringLiteral("No supported video or image files found in that folder."));
        return scan.paths;
    });
}

}  // namespace media_screen
