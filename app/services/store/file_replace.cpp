#include "services/store/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int lastError() { return errno != 0 ? errno : EIO; }

// Makes "<path>.XXXXXX" (six random letters and digits) that did not exist, open for writing.
int createBeside(const QByteArray& path, mode_t mode, QByteArray* made) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = path + '.';
        for (int i = 0; i < 6; ++i) name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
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
    Fd file;
    file.fd = createBeside(target, mode.value_or(0666), &temp);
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
    Fd folder;
    folder.fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) return {lastError()};
    if (::fsync(folder.fd) != 0 && errno != EINVAL) return {lastError()};
    return {};
}
