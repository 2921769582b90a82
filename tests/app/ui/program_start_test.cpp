// The program as a shell starts it: under a file-size limit it ignores SIGXFSZ from its start, so
// that a write past the limit fails (and is worded) instead of ending the studio; a logout's
// SIGTERM, a closed terminal's SIGHUP and Ctrl+C's SIGINT quit it as closing its window does,
// the stores' pending changes written. Signals that arrive together (a desktop's SIGTERM, SIGCONT
// and SIGHUP; a terminal hanging up twice) are one quit; only Ctrl+C pressed again a while after
// the first signal ends the process at once.
#include "screens/studio/settings_writer.h"
#include "services/store/preference_store.h"
#include "services/store/settings.h"
#include "support/manual_clock.h"
#include "ui/shell/quit_path.h"
#include "ui/shell/quit_signals.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// Whether process `pid` has a handler for `signal`, from the SigCgt mask of its status.
bool catches(pid_t pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The time after which a wait here gives up: only a hang reaches it.
constexpr int kHangMs = 120000;

// Waits for the child to end (a hang bound only): its pidfd turns readable when it does. False
// when it did not, and then it is killed.
bool waitForEnd(pid_t pid, int* status) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watched{pidfd, POLLIN, 0};
        ::poll(&watched, 1, kHangMs);
        ::close(pidfd);
    }
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

// Looks at `done` every few milliseconds until it holds or the child ends (a hang bound only),
// for what no descriptor tells: a signal's handler shows only in /proc. True when it held.
bool holdsBeforeTheChildEnds(pid_t pid, int* status, bool* ended, const std::function<bool()>& done) {
    QDeadlineTimer deadline(kHangMs);
    while (!done() && !deadline.hasExpired()) {
        if (::waitpid(pid, status, WNOHANG) == pid) {
            *ended = true;
            return false;
        }
        ::usleep(5000);
    }
    return done();
}

// Starts the real fennix on an empty profile in `folder`, offscreen and without the desktop's
// bus; `inChild` runs in the child first.
pid_t startProgram(const QByteArray& program, const QByteArray& folder, const std::function<void()>& inChild = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (inChild) inChild();
    ::setenv("HOME", folder.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (folder + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// One byte from the child's pipe, or 0 when it closed the pipe or none came before the hang bound.
char readByte(int fd) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, kHangMs) != 1) return 0;
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

// How the child's quit goes on once its own steps ran.
enum class QuitHold {
    none,      // it ends
    released,  // it waits for a byte on its release pipe (a hang bound only), then ends
    hang,      // it hangs, as a stalled disk would hold it
};

// A child of this test program (forked before it made anything of Qt's) running the studio's quit
// path as main() wires it, with a settings change still waiting on its writer's interval (a clock
// that never moves). It writes 'r' to `tell` once its event loop is about to run; when its quit is
// held, it writes 'q' once the quit's steps ran and then holds.
[[noreturn]] void runStudioChild(const QByteArray& iniPath, int tell, int release, QuitHold hold) {
    catchQuitSignals();
    int argc = 1;
    char name[] = "fennix-quit-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    PreferenceStore::usePath(QString::fromLocal8Bit(iniPath));
    AppSettings settings;
    settings.load().waitForFinished();
    ManualClock clock;
    SettingsWriter writer(settings, clock);
    writer.change([](AppSettings& s) { s.vkbps = 4321; });  // stored at once
    writer.change([](AppSettings& s) { s.vkbps = 4567; });  // waits for the interval
    connectQuitPath(app, QuitParts{});
    if (hold != QuitHold::none) {
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [tell, release, hold] {
            [[maybe_unused]] const ssize_t told = ::write(tell, "q", 1);
            if (hold == QuitHold::hang) ::sleep(600);
            pollfd watched{release, POLLIN, 0};
            ::poll(&watched, 1, kHangMs);
        });
    }
    watchQuitSignals(app);
    [[maybe_unused]] const ssize_t told = ::write(tell, "r", 1);
    const int code = app.exec();
    std::fflush(nullptr);
    ::_exit(code);
}

struct QuitChild {
    pid_t pid = -1;
    int pipe[2] = {-1, -1};
    int release[2] = {-1, -1};
    ~QuitChild() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const int fd : {pipe[0], pipe[1], release[0], release[1]})
            if (fd >= 0) ::close(fd);
    }
    bool start(const QByteArray& iniPath, QuitHold hold) {
        if (::pipe(pipe) != 0 || ::pipe(release) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            ::close(release[1]);
            runStudioChild(iniPath, pipe[1], release[0], hold);
        }
        ::close(pipe[1]);
        pipe[1] = -1;
        ::close(release[0]);
        release[0] = -1;
        return pid > 0;
    }
    // Lets a quit held until released end.
    void releaseQuit() { [[maybe_unused]] const ssize_t sent = ::write(release[1], "g", 1); }
};

// Whether `signal` still waits to be taken by process `pid` (the ShdPnd mask of its status: a
// signal sent to a process waits there until one of its threads takes it).
bool pending(pid_t pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("ShdPnd:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// The settings file the child wrote holds the change that waited at quit.
bool holdsThePendingChange(const QTemporaryDir& home) {
    QFile written(home.filePath(QStringLiteral("fennix.conf")));
    return written.open(QIODevice::ReadOnly) && written.readAll().contains("4567");
}

struct QuitSignalCase {
    int signal;
    const char* name;
};

class QuitSignals : public ::testing::TestWithParam<QuitSignalCase> {};

TEST_P(QuitSignals, EndTheStudioAsAQuitWithThePendingChangeWritten) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray ini = QFile::encodeName(home.filePath(QStringLiteral("fennix.conf")));
    QuitChild child;
    ASSERT_TRUE(child.start(ini, QuitHold::none));
    ASSERT_EQ(readByte(child.pipe[0]), 'r');

    ASSERT_EQ(::kill(child.pid, GetParam().signal), 0);
    int status = 0;
    ASSERT_TRUE(waitForEnd(child.pid, &status)) << "the child did not end";
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(holdsThePendingChange(home)) << "the pending change is not in the file";
}

INSTANTIATE_TEST_SUITE_P(Each, QuitSignals,
                         ::testing::Values(QuitSignalCase{SIGTERM, "SIGTERM"}, QuitSignalCase{SIGINT, "SIGINT"},
                                           QuitSignalCase{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<QuitSignalCase>& info) {
                             return std::string(info.param.name);
                         });

// Signals sent together, each after a pause of its own (microseconds: back to back).
struct TogetherCase {
    const char* name;
    std::vector<std::pair<int, int>> signalsAfterUs;
    friend void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }
};

class QuitSignalsTogether : public ::testing::TestWithParam<TogetherCase> {};

// The quit is held until every signal was taken, so that each one meets the quit under way.
TEST_P(QuitSignalsTogether, AreOneQuitThatEndsAsTheCloseButtonDoes) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QuitChild child;
    ASSERT_TRUE(child.start(QFile::encodeName(home.filePath(QStringLiteral("fennix.conf"))), QuitHold::released));
    ASSERT_EQ(readByte(child.pipe[0]), 'r');

    for (const auto& [signal, afterUs] : GetParam().signalsAfterUs) {
        if (afterUs > 0) ::usleep(static_cast<useconds_t>(afterUs));
        ASSERT_EQ(::kill(child.pid, signal), 0);
    }
    int status = 0;
    bool ended = false;
    holdsBeforeTheChildEnds(child.pid, &status, &ended, [&] {
        for (const auto& [signal, afterUs] : GetParam().signalsAfterUs)
            if (pending(child.pid, signal)) return false;
        return true;
    });
    if (!ended) {
        child.releaseQuit();
        ASSERT_TRUE(waitForEnd(child.pid, &status)) << "the child did not end";
    }
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a signal that came with the first ended the quit";
    EXPECT_TRUE(holdsThePendingChange(home)) << "the pending change is not in the file";
}

INSTANTIATE_TEST_SUITE_P(
    Each, QuitSignalsTogether,
    ::testing::Values(TogetherCase{"DesktopSessionStop", {{SIGTERM, 0}, {SIGCONT, 0}, {SIGHUP, 0}}},
                      TogetherCase{"TerminalHangingUpTwice", {{SIGHUP, 0}, {SIGHUP, 5000}}},
                      TogetherCase{"StopThenInterruptAtOnce", {{SIGTERM, 0}, {SIGINT, 0}}}),
    [](const ::testing::TestParamInfo<TogetherCase>& info) { return std::string(info.param.name); });

// Ctrl+C pressed again, well after the first signal, while the quit hangs: the operator does not
// want to wait, and the process ends at once.
TEST(QuitSignalsTwice, CtrlCAgainAfterASecondEndsAHeldQuitAtOnce) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QuitChild child;
    ASSERT_TRUE(child.start(QFile::encodeName(home.filePath(QStringLiteral("fennix.conf"))), QuitHold::hang));
    ASSERT_EQ(readByte(child.pipe[0]), 'r');
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    ASSERT_EQ(readByte(child.pipe[0]), 'q') << "the first signal did not start the quit";
    ::usleep((kQuitForceAfterMs + 100) * 1000);
    ASSERT_EQ(::kill(child.pid, SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(waitForEnd(child.pid, &status)) << "Ctrl+C again did not end the held quit";
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

TEST(ProgramStart, SigtermEndsTheProgramAsItsWindowClosing) {
    const QByteArray program = qgetenv("FENNIX_BINARY_DIR") + "/bin/fennix";
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(program))) << program.constData();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray folder = QFile::encodeName(home.path());

    const pid_t pid = startProgram(program, folder);
    ASSERT_GE(pid, 0);
    // Once its handler is in place, a SIGTERM waits for the event loop however early it comes.
    int status = 0;
    bool ended = false;
    holdsBeforeTheChildEnds(pid, &status, &ended, [pid] { return catches(pid, SIGTERM); });
    ASSERT_FALSE(ended) << "the program ended by itself: status " << status;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(waitForEnd(pid, &status)) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramStart, AFileSizeLimitIsIgnoredAsASignalFromTheStart) {
    const QByteArray program = qgetenv("FENNIX_BINARY_DIR") + "/bin/fennix";
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(program))) << program.constData();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray folder = QFile::encodeName(home.path());

    const pid_t pid = startProgram(program, folder, [] {
        // As a shell with `ulimit -f 250` starts it: the signal at its default, an empty profile.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{250 * 1024, 250 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_GE(pid, 0);
    int status = 0;
    bool ended = false;
    const bool ignored = holdsBeforeTheChildEnds(pid, &status, &ended, [pid] { return ignores(pid, SIGXFSZ); });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(ended) << "the program ended: status " << status;
    EXPECT_TRUE(ignored);
}

}  // namespace
