// Makes an existing folder refuse new files for as long as it lives, by the first way that works
// for this process:
//  - read-only for its owner, which is enough for anyone whom folder permissions bind;
//  - for the superuser, an empty read-only tmpfs over it, mounted in the test program's own mount
//    namespace (private propagation), so no one else ever sees it and it goes with the process
//    however that ends. The program enters that namespace before main(), while it has one thread,
//    so every thread of the program shares it: the cover holds for all of them, those started
//    before the folder as well as those started while it lives, and ends for all of them with the
//    folder, whichever are still running. Where some thread is not in it (one started before the
//    namespace was entered), the cover is not used;
//  - else the immutable flag. A process that dies holding it cannot take it off, so every folder
//    marked is first written down under kLeftovers, and the next UnwritableFolder of any test
//    takes the flag off the folders of processes that are gone. A record is forgotten only once
//    its folder has lost the flag (or is gone): a process that may not take the flag off keeps
//    the record for the next one that may, and names the folder on its error output and in
//    `why()`, so that nothing stays that `rm -rf` cannot remove without a word.
// The superuser with neither CAP_SYS_ADMIN nor CAP_LINUX_IMMUTABLE has no way at all: then
// `unavailable()` holds and the test skips with `why()`. The ways refuse with different errors
// (EACCES, EROFS, EPERM): a test words what it expects from `refusal()`.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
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
        const QStringList stillMarked = clearLeftovers();
        QDir().mkpath(folder);
        ::chmod(path_.constData(), 0555);
        if (holds()) return;
        QStringList tried{QStringLiteral("folder permissions do not bind user %1").arg(::geteuid())};
        const int coverError = cover();
        if (coverError == 0 && holds()) return;
        uncover();
        tried << QStringLiteral("no read-only cover (%1)")
                     .arg(coverNote_.isEmpty() ? errorText(coverError, "CAP_SYS_ADMIN") : coverNote_);
        const int immutableError = markImmutable();
        if (immutableError == 0 && holds()) return;
        unmarkImmutable();
        tried << QStringLiteral("no immutable flag (%1)").arg(errorText(immutableError, "CAP_LINUX_IMMUTABLE"));
        // Without the privilege for either way there is no way; anything else is a fault.
        unavailable_ = isPrivilegeError(coverError) && isPrivilegeError(immutableError);
        why_ = QStringLiteral("%1 cannot be made to refuse files here: %2")
                   .arg(folder, tried.join(QStringLiteral("; ")));
        if (!stillMarked.isEmpty()) why_ += QStringLiteral(". ") + stillMarkedText(stillMarked);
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

    // Whether `path` carries the immutable flag; false for a path that is gone.
    static bool isImmutable(const QByteArray& path) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        const bool marked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
        ::close(fd);
        return marked;
    }

    static QString stillMarkedText(const QStringList& folders) {
        return QStringLiteral("Left by a test that died, still immutable (this process may not take the flag off; "
                              "`chattr -i` as the superuser does): %1")
            .arg(folders.join(QStringLiteral(", ")));
    }

    // Takes the flag off the folders of processes that died holding them, and forgets each one
    // whose flag is off or that is gone; answers the folders that keep the flag (named on the
    // error output too).
    static QStringList clearLeftovers() {
        QStringList stillMarked;
        QDir leftovers(QString::fromLatin1(kLeftovers));
        for (const QString& name : leftovers.entryList(QDir::Files)) {
            QFile record(leftovers.filePath(name));
            if (!record.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> lines = record.readAll().split('\n');
            record.close();
            const QByteArray running = startTimeOf(name.section(QLatin1Char('-'), 0, 0).toLongLong());
            if (!running.isEmpty() && (lines.size() < 2 || lines[1] == running)) continue;  // still held
            const QByteArray folder = lines[0];
            if (!folder.isEmpty() && isImmutable(folder)) {
                setImmutable(folder, false);
                if (isImmutable(folder)) {
                    stillMarked << QFile::decodeName(folder);
                    continue;
                }
            }
            if (!folder.isEmpty()) ::chmod(folder.constData(), 0755);
            record.remove();
        }
        if (!stillMarked.isEmpty()) std::fprintf(stderr, "UnwritableFolder: %s\n", qPrintable(stillMarkedText(stillMarked)));
        return stillMarked;
    }

    // The empty read-only tmpfs over the folder, in the program's own mount namespace: 0, or why not.
    int cover() {
        if (const int error = programMounts(); error != 0) return error;
        if (const QString outside = threadsOutsideThisNamespace(); !outside.isEmpty()) {
            coverNote_ = QStringLiteral("threads outside the program's mount namespace: ") + outside;
            return EXDEV;
        }
        if (::mount("tmpfs", path_.constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k") != 0) return errno;
        covered_ = true;
        return 0;
    }

    void uncover() {
        if (covered_) ::umount2(path_.constData(), MNT_DETACH);
        covered_ = false;
    }

    // The threads of the process not in the calling thread's mount namespace, by their names.
    static QString threadsOutsideThisNamespace() {
        const auto namespaceOf = [](const QByteArray& task) {
            char target[64] = {};
            const ssize_t n = ::readlink((task + "/ns/mnt").constData(), target, sizeof target - 1);
            return n > 0 ? QByteArray(target, int(n)) : QByteArray();
        };
        const QByteArray mine = namespaceOf("/proc/thread-self");
        QStringList names;
        QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray task = QFile::encodeName(tasks.filePath(tid));
            const QByteArray theirs = namespaceOf(task);
            if (theirs.isEmpty() || theirs == mine) continue;  // gone meanwhile, or sharing it
            QFile comm(QFile::decodeName(task + "/comm"));
            names << (comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : tid);
        }
        return names.join(QStringLiteral(", "));
    }

public:
    // Puts the program in a mount namespace of its own with private propagation; run once, before
    // main(). 0, or why not (EPERM without CAP_SYS_ADMIN).
    static int enterProgramMounts() {
        int& error = programMountsError();
        error = 0;
        if (::unshare(CLONE_NEWNS) != 0)
            error = errno;
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            error = errno;
        return error;
    }

private:
    static int& programMountsError() {
        static int error = ENOENT;  // until entered
        return error;
    }
    static int programMounts() { return programMountsError(); }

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
    // Forgets the record only once the flag is off: one that stays is taken off by a later run.
    void unmarkImmutable() {
        if (record_.isEmpty()) return;
        setImmutable(path_, false);
        if (isImmutable(path_)) {
            std::fprintf(stderr, "UnwritableFolder: %s keeps the immutable flag, which could not be taken off; a later run "
                         "that may takes it off\n", path_.constData());
            return;
        }
        ::unlink(record_.constData());
        record_.clear();
    }
    static int& marked() {
        static int count = 0;
        return count;
    }

    QByteArray path_;
    QByteArray record_;  // where this folder's immutable flag is written down, while it has one
    bool covered_ = false;
    QString coverNote_;  // why the cover was not used, beyond an error
    bool unavailable_ = false;
    QString why_;
};

// Every program that makes unwritable folders enters its own mount namespace before main().
inline const int unwritableFolderProgramMounts = UnwritableFolder::enterProgramMounts();
