// A disk with no room left, for one child process alone: a tmpfs mounted on a folder in a mount
// namespace of the child's own (so that no one else sees it and nothing stays mounted however the
// child ends), filled to its last page. The test's checks run in the child, which answers with
// its exit code.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <cstdio>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Exit code of a child that could not make the full disk (no privilege to mount): the test skips.
inline constexpr int kNoFullDisk = 77;

// In the calling (child) process: mounts the full disk on `folder` (made when missing), with `freePages` pages of 4 KiB left
// beside the file "filler" that takes the rest. 0, or the system's error that refused it.
inline int mountFullDisk(const QString& folder, int freePages = 0) {
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder);
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    const QByteArray size = "size=" + QByteArray::number((1 + freePages) * 4) + "k";
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size.constData()) != 0) return errno;
    const QByteArray filler = path + "/filler";
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // One page, the disk's first: the pages asked to stay free are left.
    char page[4096] = {};
    const bool filled = ::write(fd, page, sizeof page) == ssize_t(sizeof page);
    const int error = errno;
    ::close(fd);
    return filled ? 0 : error;
}

// Runs `body` in a child process that sees the full disk at `folder`; answers the exit code
// `body` returns, -signal when the child was killed, or kNoFullDisk.
template <typename Body>
int onFullDisk(const QString& folder, int freePages, Body body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (mountFullDisk(folder, freePages) != 0) ::_exit(kNoFullDisk);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}
