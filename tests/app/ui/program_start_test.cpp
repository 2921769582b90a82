// The program as a shell starts it: under a file-size limit it ignores SIGXFSZ from its start, so
// that a write past the limit fails (and is worded) instead of ending the studio.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether process `pid` ignores `signal`, from the SigIgn mask of its status.
bool ignores(pid_t pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

TEST(ProgramStart, AFileSizeLimitIsIgnoredAsASignalFromTheStart) {
    const QByteArray program = qgetenv("FENNIX_BINARY_DIR") + "/bin/fennix";
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(program))) << program.constData();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray folder = QFile::encodeName(home.path());

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As a shell with `ulimit -f 250` starts it: the signal at its default, an empty profile.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{250 * 1024, 250 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::setenv("HOME", folder.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").constData(), 1);
        ::setenv("XDG_DATA_HOME", (folder + "/data").constData(), 1);
        ::setenv("XDG_CACHE_HOME", (folder + "/cache").constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    QDeadlineTimer deadline(60000);
    while (!ignores(pid, SIGXFSZ) && !deadline.hasExpired()) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended) break;
        QThread::msleep(5);
    }
    const bool ignored = !ended && ignores(pid, SIGXFSZ);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(ended) << "the program ended: status " << status;
    EXPECT_TRUE(ignored);
}

}  // namespace
