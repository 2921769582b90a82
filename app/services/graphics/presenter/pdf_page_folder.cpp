#include "services/graphics/presenter/pdf_page_folder.h"

#include "services/graphics/presenter/content_error.h"

#include <QDir>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pdf_page_folder {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Holds the folder for the process; its end removes the folder.
class Folder {
public:
    ~Folder() {
        if (path_.isEmpty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path_.toStdString()), ignored);
    }

    QString path() {
        QMutexLocker locker(&lock_);
        if (path_.isEmpty()) {
            QByteArray pattern = QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("fennix-pdf-XXXXXX")));
            if (!::mkdtemp(pattern.data()))
                throw ContentError(QStringLiteral("the temporary folder cannot be used: ") + systemError(errno));
            path_ = QFile::decodeName(pattern);
        }
        return path_;
    }

private:
    QMutex lock_;
    QString path_;  // guarded by lock_
};

Folder folder;

}  // namespace

QString path() { return folder.path(); }

void writeNewFile(const QString& filePath, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(filePath);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw ContentError(QStringLiteral("a page picture cannot be written: ") + systemError(errno));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.constData());
            throw ContentError(QStringLiteral("a page picture cannot be written: ") + systemError(error));
        }
        written += n;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw ContentError(QStringLiteral("a page picture cannot be written: ") + systemError(error));
    }
}

void removeFiles(const QStringList& filePaths) {
    for (const QString& filePath : filePaths) ::unlink(QFile::encodeName(filePath).constData());
}

}  // namespace pdf_page_folder
