// The program as a shell starts it: under a file-size limit it ignores SIGXFSZ from its start, so
// that a write past the limit fails (and is worded) instead of ending the studio; a logout's
// SIGTERM, a closed terminal's SIGHUP and Ctrl+C's SIGINT quit it as closing its window does,
// the stores' pending changes written. Signals that arrive together (a desktop's SIGTERM, SIGCONT
// and SIGHUP; a terminal hanging up twice) are one quit; only Ctrl+C pressed again a while after
// an earlier Ctrl+C ends the process at once.
#include "screens/studio/settings_writer.h"
#include "services/store/preference_store.h"
#include "services/store/quit_flushes.h"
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
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
// for what no descriptor tells: a signal's handler shows only in /proc. True when it held before
// the child ended; `ended` (with `status`) once the child was reaped here. A child that ended
// looks as if it held (its /proc entry goes), so the child is looked at once more at the end.
bool holdsBeforeTheChildEnds(pid_t pid, int* status, bool* ended, const std::function<bool()>& done) {
    QDeadlineTimer deadline(kHangMs);
    bool held = false;
    while (!(held = done()) && !deadline.hasExpired()) {
        if (::waitpid(pid, status, WNOHANG) == pid) {
            *ended = true;
            return false;
        }
        ::usleep(5000);
    }
    if (::waitpid(pid, status, WNOHANG) == pid) {
        *ended = true;
        return false;
    }
    return held;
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

// How the child's quit goes on.
enum class QuitHold {
    none,      // it ends
    released,  // once its steps ran, it waits for a byte on its release socket (a hang bound
               // only), then ends
    hang,      // its stores' last changes hang, as a stalled disk would hold them
};

// A child of this test program (forked before it made anything of Qt's) running the studio's quit
// path as main() wires it, with a settings change still waiting on its writer's interval (a clock
// that never moves). It writes 'r' to `tell` once its event loop is about to run; when its quit is
// held, it writes 'q' where it holds.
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
    if (hold == QuitHold::hang) {
        quit_flushes::add(quit_flushes::Kind::studioLibrary, &app, [tell] {
            [[maybe_unused]] const ssize_t told = ::write(tell, "q", 1);
            ::sleep(600);
        });
    }
    if (hold == QuitHold::released) {
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [tell, release] {
            [[maybe_unused]] const ssize_t told = ::write(tell, "q", 1);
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

// The studio's quit path in a child; its standard error comes to `errors`. The child is reaped
// whatever happens to the test.
struct QuitChild {
    pid_t pid = -1;
    int pipe[2] = {-1, -1};
    int release[2] = {-1, -1};  // a socket pair: a send to a child that ended fails, no SIGPIPE
    int errors[2] = {-1, -1};
    ~QuitChild() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const int fd : {pipe[0], pipe[1], release[0], release[1], errors[0], errors[1]})
            if (fd >= 0) ::close(fd);
    }
    bool start(const QByteArray& iniPath, QuitHold hold) {
        if (::pipe(pipe) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, release) != 0 ||
            ::pipe2(errors, O_NONBLOCK) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            ::close(release[1]);
            ::close(errors[0]);
            ::fcntl(errors[1], F_SETFL, 0);
            ::dup2(errors[1], STDERR_FILENO);
            runStudioChild(iniPath, pipe[1], release[0], hold);
        }
        for (int* fd : {&pipe[1], &release[0], &errors[1]}) {
            ::close(*fd);
            *fd = -1;
        }
        return pid > 0;
    }
    // Lets a quit held until released end (a child that already ended is not written to).
    void releaseQuit() { [[maybe_unused]] const ssize_t sent = ::send(release[1], "g", 1, MSG_NOSIGNAL); }
    // What the child wrote on its standard error (once it ended).
    QByteArray standardError() const {
        QByteArray text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(errors[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
        return text;
    }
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
                      TogetherCase{"StopThenInterruptAtOnce", {{SIGTERM, 0}, {SIGINT, 0}}},
                      // Ctrl+C while a logout's quit runs is the operator's first, not a repeat.
                      TogetherCase{"StopThenOneInterruptASecondAndAHalfLater", {{SIGTERM, 0}, {SIGINT, 1500000}}},
                      TogetherCase{"HangUpThenOneInterruptASecondAndAHalfLater", {{SIGHUP, 0}, {SIGINT, 1500000}}},
                      TogetherCase{"InterruptThenStopASecondAndAHalfLater", {{SIGINT, 0}, {SIGTERM, 1500000}}}),
    [](const ::testing::TestParamInfo<TogetherCase>& info) { return std::string(info.param.name); });

// Ctrl+C pressed again, a second or more after an earlier Ctrl+C, while the quit hangs in its
// stores' last changes: the operator does not want to wait, and the process ends at once, saying
// on standard error what the quit left unfinished. Other signals between the two join the quit.
struct ForcedCase {
    const char* name;
    std::vector<int> before;  // sent together before the quit holds; one SIGINT among them
    friend void PrintTo(const ForcedCase& c, std::ostream* os) { *os << c.name; }
};

class QuitSignalsForced : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(QuitSignalsForced, CtrlCAgainAfterASecondEndsAHeldQuitAndSaysWhatWasLeft) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QuitChild child;
    ASSERT_TRUE(child.start(QFile::encodeName(home.filePath(QStringLiteral("fennix.conf"))), QuitHold::hang));
    ASSERT_EQ(readByte(child.pipe[0]), 'r');
    for (const int signal : GetParam().before) ASSERT_EQ(::kill(child.pid, signal), 0);
    ASSERT_EQ(readByte(child.pipe[0]), 'q') << "the first signal did not start the quit";
    ::usleep((kQuitForceAfterMs + 100) * 1000);
    ASSERT_EQ(::kill(child.pid, SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(waitForEnd(child.pid, &status)) << "Ctrl+C again did not end the held quit";
    child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_TRUE(child.standardError().contains(
        "fennix: Ctrl+C pressed again: the studio ended before its quit finished; left unfinished: the stores' "
        "last changes, the preference file's last write, the background tasks, the native core's shutdown\n"))
        << child.standardError().constData();
}

INSTANTIATE_TEST_SUITE_P(Each, QuitSignalsForced,
                         ::testing::Values(ForcedCase{"InterruptTwice", {SIGINT}},
                                           ForcedCase{"StopAndInterruptThenInterrupt", {SIGTERM, SIGINT}},
                                           ForcedCase{"InterruptAndHangUpThenInterrupt", {SIGINT, SIGHUP}}),
                         [](const ::testing::TestParamInfo<ForcedCase>& info) { return std::string(info.param.name); });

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
