// The one way of choosing media files: a few files, or every clip and picture of a folder and
// its sub-folders. The media page, the studio's media deck card and the media library use it.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace media_screen {

// The file dialog's filter: the video extensions, then the picture extensions, without dots.
QStringList mediaExtensions();
// A folder import takes at most this many files.
inline constexpr int kFolderLimit = 2000;

struct FolderScan {
    QStringList paths;             // sorted by character code
    std::optional<QString> error;  // the reason the folder could not be read
};

// Lists `folder` and its sub-folders without following links (links to files or folders are
// passed over), keeps the video and picture files and stops at `limit`; the paths found are then
// sorted by character code. Sub-folders that cannot be read are passed over; the folder itself
// not being readable is the error. Safe on any thread.
FolderScan scanMediaFolder(const QString& folder, int limit = kFolderLimit);

// Asks how to choose, then opens the file dialog or the folder dialog (FileDialogs). Answers the
// full paths of the video and picture files chosen, empty when the operator cancels or nothing
// was found. A folder is read off the UI thread; its notices ("Could not read that folder: …",
// "No supported video or image files found in that folder.") appear only while `context` is
// shown. When `context` goes away first, the answer is cancelled.
QFuture<QStringList> pickMedia(QWidget* context);

}  // namespace media_screen
