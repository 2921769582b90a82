// Where the pictures of imported PDF pages go: a folder of this process inside the temporary
// folder that only the user can enter (mode 0700), made on first use and removed, with everything
// in it, when the process ends. Files in it are created afresh, never over an existing file or
// through a link. Safe on any thread.
//
// The process holds a lock on its folder while it runs. A folder left behind by a process that
// ended without removing it (a crash, a kill) holds no lock; start-up removes such folders.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pdf_page_folder {

// The folder's path. Throws ContentError when it cannot be made.
QString path();

// Writes the bytes to a new file (mode 0600) at `filePath`. Throws ContentError when the file
// exists already, is a link, or cannot be written; a file left half written is removed.
void writeNewFile(const QString& filePath, const QByteArray& bytes);

// Removes these files; files already gone are no error.
void removeFiles(const QStringList& filePaths);

// Removes the page folders in `parent` (the temporary folder when empty) that belong to this user
// and that no running process holds, leaving alone those changed within `minimumAgeSeconds` (a
// folder another process is just making). Answers how many it removed.
int removeLeftFolders(const QString& parent = QString(), int minimumAgeSeconds = 2);

}  // namespace pdf_page_folder
