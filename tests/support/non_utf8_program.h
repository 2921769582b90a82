// An executable shell script in a folder whose name is not UTF-8 ("studio-" and the bytes FF FE),
// made in a temporary folder and removed again by the destructor (QTemporaryDir cannot remove a
// name it cannot read back).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class NonUtf8Program {
public:
    NonUtf8Program() {
        if (!base_.isValid()) return;
        folder_ = QFile::encodeName(base_.path()) + "/studio-\xff\xfe";
        if (::mkdir(folder_.constData(), 0700) != 0) return;
        path_ = folder_ + "/fennix";
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0) return;
        static const char script[] = "#!/bin/sh\nexit 0\n";
        made_ = ::write(fd, script, sizeof script - 1) == ssize_t(sizeof script - 1);
        ::close(fd);
    }
    ~NonUtf8Program() {
        ::unlink(path_.constData());
        ::rmdir(folder_.constData());
    }
    NonUtf8Program(const NonUtf8Program&) = delete;
    NonUtf8Program& operator=(const NonUtf8Program&) = delete;

    bool made() const { return made_; }
    // The path as the system holds it.
    const QByteArray& bytes() const { return path_; }
    // The path as a program reads it back (the odd bytes become U+FFFD).
    QString decoded() const { return QFile::decodeName(path_); }

private:
    QTemporaryDir base_;
    QByteArray folder_;
    QByteArray path_;
    bool made_ = false;
};
