/*
 * Keeps one temporary directory for the process in a static Folder object, which makes it on the
 * first call of path() and deletes the tree when static objects are destroyed. An flock on the
 * open directory marks it as in use. removeLeftFolders() probes the same lock without waiting and
 * deletes a directory only when it gets the lock, so making and cleaning up rely on the same
 * prefix and the same kind of lock.
 */
#include "services/graphics/presenter/pdf_page_folder.h"

#include "services/files/system_error.h"
#include "services/graphics/presenter/content_error.h"

#include <QDir>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace pdf_page_folder {

namespace {

// Shared by path() and removeLeftFolders(); folders made under another prefix would not be found
// by the clean-up.
constexpr const char* kPrefix = "fennix-pdf-";

// Holds the folder for the process, locked while it runs; its end removes the folder.
class Folder {
public:
    // An empty path means no folder was ever made. The tree goes before the descriptor is closed,
    // so the lock covers the whole removal, and the error_code overload keeps file system errors
    // from throwing out of a destructor.
    ~Folder() {
        if (path_.isEmpty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path_.toStdString()), ignored);
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }

    QString path() {
        QMutexLocker locker(&lock_);
        if (path_.isEmpty()) {
            // mkdtemp replaces the six X characters in place, so it needs a writable buffer that
            // ends in them.
            QByteArray pattern =
                QFile::encodeName(QDir(QDir::tempPath()).filePath(QString::fromLatin1(kPrefix) + QStringLiteral("XXXXXX")));
            // On failure path_ stays empty, and the next call tries again.
            if (!::mkdtemp(pattern.data()))
                throw ContentError(QStringLiteral("the temporary folder cannot be used: ") + systemErrorText(errno));
            // Held for the life of the process: the sign that the folder is in use.
            lock_fd_ = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Failing to get the lock does not stop the import: the folder is used all the same,
            // and -1 tells the destructor there is nothing to close.
            if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock_fd_);
                lock_fd_ = -1;
            }
            path_ = QFile::decodeName(pattern);
        }
        return path_;
    }

private:
    QMutex lock_;
    QString path_;      // guarded by lock_
    int lock_fd_ = -1;  // guarded by lock_
};

Folder folder;

}  // namespace

QString path() { return folder.path(); }

void writeNewFile(const QString& filePath, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(filePath);
    // O_EXCL together with O_CREAT makes the open fail when the name exists, even as a link.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw ContentError(QStringLiteral("a page picture cannot be written: ") + systemErrorText(errno));
    qsizetype written = 0;
    // write() may take only part of the bytes: if 65536 of 100000 go out first, the next round
    // starts at offset 65536 with 34464 left. An interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before close() and unlink(), which can overwrite errno. A write of zero bytes
            // sets no errno, so EIO stands in for it.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.constData());
            throw ContentError(QStringLiteral("a page picture cannot be written: ") + systemErrorText(error));
        }
        written += n;
    }
    // Some file systems report a failed write only on close, so the file counts as written only
    // after this succeeds.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw ContentError(QStringLiteral("a page picture cannot be written: ") + systemErrorText(error));
    }
}

void removeFiles(const QStringList& filePaths) {
    for (const QString& filePath : filePaths) ::unlink(QFile::encodeName(filePath).constData());
}

int removeLeftFolders(const QString& parent, int minimumAgeSeconds) {
    const QDir where(parent.isEmpty() ? QDir::tempPath() : parent);
    const QStringList names =
        where.entryList({QString::fromLatin1(kPrefix) + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    const time_t now = ::time(nullptr);
    int removed = 0;
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(where.filePath(name));
        // The checks below use this descriptor, not the name, so they hold for the directory that
        // was opened even if the name changes meaning meanwhile.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // gone, a link, or not ours to read
        struct stat info {};
        // The minimum age covers the moment in path() between mkdtemp and flock, when a new folder
        // is not locked yet. This process's own locked folder is spared too, since flock conflicts
        // between separate opens even within one process.
        const bool candidate = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
                               now - info.st_ctime >= minimumAgeSeconds;
        // A running process holds its folder's lock; the lock of one that ended went with it.
        if (candidate && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace pdf_page_folder
