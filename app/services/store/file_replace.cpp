#include "services/store/file_replace.h"

#include "services/files/scoped_fd.h"
#include "services/store/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int lastError() { return errno != 0 ? errno : EIO; }

// The temporary file's name: a dot, the file's own name, kTempMark and this many of kLetters.
// Hidden, and marked so that no name a person gives a file beside it looks the same.
constexpr char kTempMark[] = ".fennix-tmp-";
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempLetters = 6;

// What every temporary file of `fileName` (a name without its folder) starts with.
QString tempPrefix(const QString& fileName) {
    return QLatin1Char('.') + fileName + QLatin1String(kTempMark);
}

// Makes ".<name>.fennix-tmp-XXXXXX" beside `path` that did not exist, open for writing.
int createBeside(const QString& path, mode_t mode, QByteArray* made) {
    const QFileInfo file(path);
    const QByteArray start = QFile::encodeName(file.dir().filePath(tempPrefix(file.fileName())));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = start;
        for (int i = 0; i < kTempLetters; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            *made = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

int writeAll(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return lastError();
        done += n;
    }
    return 0;
}

// Sets the file's modification time to now, or just after `previous` when now is not later
// (several writes within the clock's step).
int stampAfter(int fd, const std::optional<timespec>& previous) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (previous) {
        const auto ms = [](const timespec& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
        if (ms(now) <= ms(*previous)) {
            const qint64 next = ms(*previous) + 1;
            now.tv_sec = time_t(next / 1000);
            now.tv_nsec = long(next % 1000) * 1000000;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    return ::futimens(fd, times) == 0 ? 0 : lastError();
}

}  // namespace

FileReplaceResult replaceFile(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode) {
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    std::optional<timespec> previous;
    if (exists) previous = old.st_mtim;
    if (!mode && exists) mode = old.st_mode & 07777;

    QByteArray temp;
    ScopedFd file;
    file.fd = createBeside(path, mode.value_or(0666), &temp);
    if (file.fd < 0) return {lastError()};
    const auto fail = [&](int error) {
        ::unlink(temp.constData());
        return FileReplaceResult{error};
    };
    if (mode && ::fchmod(file.fd, *mode) != 0) return fail(lastError());
    if (const int error = writeAll(file.fd, bytes); error != 0) return fail(error);
    if (const int error = stampAfter(file.fd, previous); error != 0) return fail(error);
    if (::fsync(file.fd) != 0) return fail(lastError());
    const int fd = std::exchange(file.fd, -1);
    if (::close(fd) != 0) return fail(lastError());
    if (::rename(temp.constData(), target.constData()) != 0) return fail(lastError());
    // The rename itself reaches the disk with the folder (some file systems cannot flush a
    // folder: they say so with EINVAL, and need not).
    // The new file is in place whatever happens now: a folder that cannot be flushed is told, not
    // reported as a failed save.
    const QString folderPath = QFileInfo(path).absolutePath();
    ScopedFd folder;
    folder.fd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int unflushed = folder.fd < 0 ? lastError() : 0;
    if (folder.fd >= 0 && ::fsync(folder.fd) != 0 && errno != EINVAL) unflushed = lastError();
    if (unflushed != 0)
        dlog(QStringLiteral("Saved %1, but its folder %2 could not be flushed to the disk (%3): a power cut now could "
                            "still undo the save.")
                 .arg(path, folderPath, QString::fromLocal8Bit(std::strerror(unflushed))));
    return {0, unflushed};
}

int removeLeftoverReplacements(const QString& path, const QString& lockPath) {
    // Held by a writer while its temporary file exists; a lock left by a process that died is
    // taken over at once.
    QLockFile lock(lockPath);
    if (!lock.tryLock(0)) return 0;
    const QFileInfo file(path);
    const QString prefix = tempPrefix(file.fileName());
    const QDir folder = file.absoluteDir();
    int removed = 0;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix)) continue;
        const QStringView letters = QStringView(name).mid(prefix.size());
        const bool ours = letters.size() == kTempLetters && std::all_of(letters.begin(), letters.end(), [](QChar c) {
            return c.unicode() < 128 && std::strchr(kLetters, char(c.unicode())) != nullptr;
        });
        struct stat st {};
        const QByteArray leftover = QFile::encodeName(folder.filePath(name));
        if (!ours || ::lstat(leftover.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(leftover.constData()) == 0) ++removed;
    }
    if (removed > 0)
        dlog(QStringLiteral("Removed %1 temporary file(s) beside %2 left by a write that was cut short.").arg(removed).arg(path));
    return removed;
}
