// Makes an existing folder refuse new files for as long as it lives: read-only for its owner, and
// for the superuser (whom folder permissions do not bind) immutable as well, or, where the file
// system has no immutable flag, covered by an empty read-only tmpfs. `holds()` says whether a file
// really cannot be made in it; a test fails when it does not.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        ::chmod(path_.constData(), 0555);
        if (::geteuid() == 0) {
            immutable_ = setImmutable(true);
            if (!immutable_) covered_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k") == 0;
        }
    }
    ~UnwritableFolder() {
        if (covered_) ::umount2(path_.constData(), MNT_DETACH);
        if (immutable_) setImmutable(false);
        ::chmod(path_.constData(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool holds() const {
        const QByteArray probe = path_ + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }

private:
    bool setImmutable(bool on) const {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray path_;
    bool immutable_ = false;
    bool covered_ = false;
};
