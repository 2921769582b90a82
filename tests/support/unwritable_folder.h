// Makes an existing folder refuse new files for as long as it lives, by the first way that works
// for this process:
//  - read-only for its owner, which is enough for anyone whom folder permissions bind;
//  - for the superuser, an empty read-only tmpfs over it, mounted in a mount namespace of the
//    calling thread's own (private propagation), so no one else ever sees it and it goes with the
//    process however that ends;
//  - else the immutable flag. A process that dies holding it cannot take it off, so every folder
//    marked is first written down under kLeftovers, and the next UnwritableFolder of any test
//    takes the flag off the folders of processes that are gone: nothing stays that `rm -rf`
//    cannot remove.
// The superuser with neither CAP_SYS_ADMIN nor CAP_LINUX_IMMUTABLE has no way at all: then
// `unavailable()` holds and the test skips with `why()`. The ways refuse with different errors
// (EACCES, EROFS, EPERM): a test words what it expects from `refusal()`.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class UnwritableFolder {
public:
    // Where the folders marked immutable are written down, one file per folder named after the
    // process that marked it.
    static constexpr const char* kLeftovers = "/tmp/fennix-immutable-folders";

    explicit UnwritableFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
        clearLeftovers();
        QDir().mkpath(folder);
        ::chmod(path_.constData(), 0555);
        if (holds()) return;
        QStringList tried{QStringLiteral("folder permissions do not bind user %1").arg(::geteuid())};
        const int coverError = cover();
        if (coverError == 0 && holds()) return;
        uncover();
        tried << QStringLiteral("no read-only cover (%1)").arg(errorText(coverError, "CAP_SYS_ADMIN"));
        const int immutableError = markImmutable();
        if (immutableError == 0 && holds()) return;
        unmarkImmutable();
        tried << QStringLiteral("no immutable flag (%1)").arg(errorText(immutableError, "CAP_LINUX_IMMUTABLE"));
        // Without the privilege for either way there is no way; anything else is a fault.
        unavailable_ = isPrivilegeError(coverError) && isPrivilegeError(immutableError);
        why_ = QStringLiteral("%1 cannot be made to refuse files here: %2")
                   .arg(folder, tried.join(QStringLiteral("; ")));
    }
    ~UnwritableFolder() {
        uncover();
        unmarkImmutable();
        ::chmod(path_.constData(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // The error a new file in the folder meets now; 0 when one can be made.
    int refusal() const {
        const QByteArray probe = path_ + "/.unwritable-probe-" + QByteArray::number(::getpid());
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return errno;
        ::close(fd);
        ::unlink(probe.constData());
        return 0;
    }
    bool holds() const { return refusal() != 0; }
    // No way to make a folder refuse files exists for this process (the test skips).
    bool unavailable() const { return unavailable_; }
    // What was tried, and why it did not hold; empty when the folder refuses files.
    const QString& why() const { return why_; }

private:
    static QString errorText(int error, const char* privilege) {
        if (error == 0) return QStringLiteral("it still took files");
        const QString text = QString::fromLocal8Bit(std::strerror(error));
        return isPrivilegeError(error) ? QStringLiteral("needs %1: %2").arg(QLatin1String(privilege), text) : text;
    }
    static bool isPrivilegeError(int error) { return error == EPERM || error == EACCES; }

    static bool setImmutable(const QByteArray& path, bool on, int* error = nullptr) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (error) *error = done ? 0 : errno;
        if (fd >= 0) ::close(fd);
        return done;
    }

    // When the kernel started process `pid` (field 22 of its stat), to tell it from a later
    // process that got the same number; empty when there is no such process.
    static QByteArray startTimeOf(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return {};
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 19 ? fields[19] : QByteArray();
    }

    // Takes the flag off the folders of processes that died holding them.
    static void clearLeftovers() {
        QDir leftovers(QString::fromLatin1(kLeftovers));
        for (const QString& name : leftovers.entryList(QDir::Files)) {
            QFile record(leftovers.filePath(name));
            if (!record.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> lines = record.readAll().split('\n');
            record.close();
            const QByteArray running = startTimeOf(name.section(QLatin1Char('-'), 0, 0).toLongLong());
            if (!running.isEmpty() && (lines.size() < 2 || lines[1] == running)) continue;  // still held
            if (!lines[0].isEmpty()) {
                setImmutable(lines[0], false);
                ::chmod(lines[0].constData(), 0755);
            }
            record.remove();
        }
    }

    // The empty read-only tmpfs over the folder, in a mount namespace of this thread's own: 0, or
    // why not.
    int cover() {
        ownNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        workingFolder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = 0;
        if (::unshare(CLONE_NEWNS) != 0) {
            error = errno;
        } else {
            inOwnNamespace_ = true;
            // Private first: a mount in a copy of a shared tree would show in the original too.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                error = errno;
            else if (::mount("tmpfs", path_.constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k") != 0)
                error = errno;
            else
                covered_ = true;
        }
        if (error != 0) uncover();
        return error;
    }

    // Back to the thread's own mount namespace (which makes the working folder "/"), then back to
    // its working folder.
    void uncover() {
        if (covered_) ::umount2(path_.constData(), MNT_DETACH);
        covered_ = false;
        if (inOwnNamespace_ && ownNamespace_ >= 0 && ::setns(ownNamespace_, CLONE_NEWNS) == 0 && workingFolder_ >= 0)
            (void)::fchdir(workingFolder_);
        inOwnNamespace_ = false;
        for (int* fd : {&ownNamespace_, &workingFolder_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    // The immutable flag, written down first: 0, or why not.
    int markImmutable() {
        QDir().mkpath(QString::fromLatin1(kLeftovers));
        const QByteArray startTime = startTimeOf(::getpid());
        record_ = QByteArray(kLeftovers) + '/' + QByteArray::number(::getpid()) + '-' +
                  QByteArray::number(++marked());
        QFile record(QFile::decodeName(record_));
        if (!record.open(QIODevice::WriteOnly) || record.write(path_ + '\n' + startTime) < 0 || !record.flush()) {
            record_.clear();
            return EIO;
        }
        record.close();
        int error = 0;
        if (setImmutable(path_, true, &error)) return 0;
        ::unlink(record_.constData());
        record_.clear();
        return error;
    }
    void unmarkImmutable() {
        if (record_.isEmpty()) return;
        setImmutable(path_, false);
        ::unlink(record_.constData());
        record_.clear();
    }
    static int& marked() {
        static int count = 0;
        return count;
    }

    QByteArray path_;
    QByteArray record_;  // where this folder's immutable flag is written down, while it has one
    int ownNamespace_ = -1;
    int workingFolder_ = -1;
    bool inOwnNamespace_ = false;
    bool covered_ = false;
    bool unavailable_ = false;
    QString why_;
};
