#include "core/core.h"
#include "crash/crash_handler.h"
#include "hollin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <link.h>
#include <pthread.h>

#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// AddressSanitizer installs handlers of its own for these signals; the crash handler is what
// is under test here, so the sanitizer leaves them alone (its memory checks stay on).
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

namespace {

// Real faults. The addresses and divisors come through volatile words so the compiler cannot
// see the fault coming and turn it into something else; the sanitizers are kept out of the
// faulting lines so that the fault itself reaches the handler.
volatile uintptr_t g_nullAddress = 0;
volatile int g_zero = 0;
volatile int g_numerator = 7;
// Deeper than any stack: the recursion ends in the guard page long before.
volatile int g_recursionLimit = 1 << 30;
volatile int g_sink = 0;

__attribute__((noinline, no_sanitize("address", "undefined"))) void writeNull() {
    *reinterpret_cast<volatile int*>(g_nullAddress) = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void readNull() {
    g_sink = *reinterpret_cast<volatile int*>(g_nullAddress);
}

__attribute__((noinline, no_sanitize("undefined"))) void divideByZero() {
    g_sink = g_numerator / g_zero;
}

__attribute__((noinline)) void illegalInstruction() {
    __builtin_trap();
}

__attribute__((noinline)) void abortProcess() {
    std::abort();
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int recurseForever(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    frame[depth % 4096] = 1;
    if (depth >= g_recursionLimit) {
        return 0;
    }
    return recurseForever(depth + 1) + frame[depth % 7];
}

__attribute__((noinline)) void overflowStack() {
    g_sink = recurseForever(0);
}

__attribute__((noinline)) int recurseThenFault(int depth) {
    if (depth == 0) {
        writeNull();
        return 0;
    }
    return recurseThenFault(depth - 1) + g_zero;
}

__attribute__((noinline)) void faultSixtyFramesDeep() {
    g_sink = recurseThenFault(60);
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct ChildOutcome {
    int status = 0;
    std::string stderrText;
};

using ChildBody = void (*)(const std::string& folder);

class CrashReport : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/fennix-crash-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string reportPath() const { return folder_ + "/fennix-crash.txt"; }

    // Forks a child whose temporary folder is `tempFolder`, installs the crash handler there
    // (after `prepare`), and runs `fault`.
    ChildOutcome runChild(void (*fault)(), const std::string& tempFolder = "",
                          ChildBody prepare = nullptr) {
        const std::string temp = tempFolder.empty() ? folder_ : tempFolder;
        const std::string stderrPath = folder_ + "/stderr.txt";
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            setenv("TMPDIR", temp.c_str(), 1);
            // The report goes where TMPDIR says unless a case names a folder for it.
            unsetenv("FENNIX_CRASH_DIR");
            if (prepare != nullptr) {
                prepare(folder_);
            }
            crash_handler_install();
            core_log("child ready");
            fault();
            _exit(0);
        }
        ChildOutcome outcome;
        waitpid(child, &outcome.status, 0);
        outcome.stderrText = readFile(stderrPath);
        return outcome;
    }

    std::string folder_;
};

struct FaultCase {
    const char* name;
    void (*fault)();
    int signal;
    const char* code;
    const char* detail;  // the access line, or "" when none is expected
};

TEST_F(CrashReport, EachFatalKindWritesItsReportAndTheProcessStillDies) {
    const FaultCase cases[] = {
        {"write to address 0", writeNull, SIGSEGV, "0xc0000005", "  access violation: writing address 0x0"},
        {"read from address 0", readNull, SIGSEGV, "0xc0000005", "  access violation: reading address 0x0"},
        {"integer division by zero", divideByZero, SIGFPE, "0xc0000094", ""},
        {"illegal instruction", illegalInstruction, SIGILL, "0xc000001d", ""},
        {"stack overflow", overflowStack, SIGSEGV, "0xc00000fd", "  access violation: writing address"},
        {"abort", abortProcess, SIGABRT, "0xc0000409", ""},
    };
    for (const FaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        unlink(reportPath().c_str());
        const ChildOutcome outcome = runChild(test.fault);
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), test.signal);

        const std::vector<std::string> lines = splitLines(readFile(reportPath()));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("CRASH: exception ") + test.code +
                                                          " at 0x[0-9a-f]+ \\(thread [0-9]+\\)")))
            << lines[0];
        size_t next = 1;
        if (test.detail[0] != '\0') {
            EXPECT_EQ(lines[1].rfind(test.detail, 0), 0u) << lines[1];
            next = 2;
        }
        EXPECT_EQ(lines[next].rfind("  signal SIG", 0), 0u) << lines[next];
        ASSERT_GT(lines.size(), next + 1);
        EXPECT_TRUE(std::regex_match(lines[next + 1], std::regex("  #00 \\S+(!\\S+)?\\+0x[0-9a-f]+")))
            << lines[next + 1];

        // Standard error got the same lines with the core's prefix.
        EXPECT_NE(outcome.stderrText.find("[qmx] " + lines[0] + "\n"), std::string::npos);

        struct stat info {};
        ASSERT_EQ(stat(reportPath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

TEST_F(CrashReport, FramesNameTheModuleAndFunction) {
    runChild(writeNull);
    const std::string report = readFile(reportPath());
    // The faulting function, named through the test program's own symbols.
    EXPECT_TRUE(std::regex_search(report, std::regex("  #00 hollin_crash_report_test!\\S*writeNull\\S*\\+0x[0-9a-f]+\n")))
        << report;
    EXPECT_NE(report.find("runChild"), std::string::npos) << report;
}

TEST_F(CrashReport, StackIsCutAfterFrame39) {
    runChild(faultSixtyFramesDeep);
    const std::string report = readFile(reportPath());
    EXPECT_NE(report.find("\n  #39 "), std::string::npos) << report;
    EXPECT_EQ(report.find("\n  #40 "), std::string::npos) << report;
    EXPECT_NE(report.find("recurseThenFault"), std::string::npos);
}

void replaceSegvHandlerWithRingDump(const std::string&);

// A guard that handled the fault before the core was loaded still gets it after the report,
// and by then the report's lines are in the log ring too.
TEST_F(CrashReport, PreviousHandlerRunsAfterTheReportAndTheRingHoldsTheLines) {
    const ChildOutcome outcome = runChild(writeNull, "", replaceSegvHandlerWithRingDump);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 42);
    const std::vector<std::string> ring = splitLines(readFile(folder_ + "/ring.txt"));
    ASSERT_GE(ring.size(), 5u);
    EXPECT_EQ(ring[0], "child ready");
    EXPECT_EQ(ring[1].rfind("CRASH: exception 0xc0000005 at 0x", 0), 0u);
    EXPECT_EQ(ring[2], "  access violation: writing address 0x0");
    EXPECT_EQ(ring[4].rfind("  #00 ", 0), 0u);
}

std::string g_ringDumpPath;

void dumpRingAndExit(int) {
    const int fd = open(g_ringDumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char line[256] = {};
    while (qmx_log_pop(line, sizeof line) == 1) {
        const size_t length = std::strlen(line);
        line[length] = '\n';
        (void)!write(fd, line, length + 1);
    }
    close(fd);
    _exit(42);
}

void replaceSegvHandlerWithRingDump(const std::string& folder) {
    g_ringDumpPath = folder + "/ring.txt";
    struct sigaction action {};
    action.sa_handler = dumpRingAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

void plantSymlink(const std::string& folder) {
    std::ofstream(folder + "/victim.txt") << "untouched";
    symlink((folder + "/victim.txt").c_str(), (folder + "/fennix-crash.txt").c_str());
}

TEST_F(CrashReport, NeverFollowsALinkPlantedAtTheReportPath) {
    const ChildOutcome outcome = runChild(writeNull, "", plantSymlink);
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(readFile(folder_ + "/victim.txt"), "untouched");
    struct stat info {};
    ASSERT_EQ(lstat(reportPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The report still reached standard error.
    EXPECT_NE(outcome.stderrText.find("[qmx] CRASH: exception 0xc0000005"), std::string::npos);
}

void plantOldReport(const std::string& folder) {
    const std::string path = folder + "/fennix-crash.txt";
    std::ofstream(path) << std::string(100000, 'o');
    chmod(path.c_str(), 0644);
}

TEST_F(CrashReport, ReplacesAnOlderReportAndMakesItPrivate) {
    runChild(writeNull, "", plantOldReport);
    const std::string report = readFile(reportPath());
    EXPECT_EQ(report.rfind("CRASH: ", 0), 0u);
    EXPECT_EQ(report.find("ooo"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(reportPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CrashReport, TemporaryFolderPathOf228BytesWritesNoFile) {
    for (const size_t length : {227u, 228u}) {
        SCOPED_TRACE(length);
        const std::string prefix = folder_ + "/";
        const std::string temp = prefix + std::string(length - prefix.size(), 'd');
        ASSERT_EQ(temp.size(), length);
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        const ChildOutcome outcome = runChild(writeNull, temp);
        ASSERT_TRUE(WIFSIGNALED(outcome.status));
        const bool written = access((temp + "/fennix-crash.txt").c_str(), F_OK) == 0;
        EXPECT_EQ(written, length == 227u);
        EXPECT_NE(outcome.stderrText.find("[qmx] CRASH: exception 0xc0000005"), std::string::npos);
    }
}

// The folder a test run names for reports (FENNIX_CRASH_DIR) takes the report whatever the
// process's temporary folder, when it is an absolute path; otherwise the temporary folder does.
struct ReportFolderCase {
    const char* name;
    ChildBody prepare;
    const char* reportUnder;  // under the test's folder
};

TEST_F(CrashReport, AFolderNamedForReportsTakesTheReportWhenItIsAbsolute) {
    const ReportFolderCase cases[] = {
        {"absolute", [](const std::string& folder) { setenv("FENNIX_CRASH_DIR", (folder + "/reports/").c_str(), 1); },
         "/reports/fennix-crash.txt"},
        {"relative", [](const std::string&) { setenv("FENNIX_CRASH_DIR", "reports", 1); }, "/own-tmp/fennix-crash.txt"},
        {"empty", [](const std::string&) { setenv("FENNIX_CRASH_DIR", "", 1); }, "/own-tmp/fennix-crash.txt"},
        {"none", nullptr, "/own-tmp/fennix-crash.txt"},
    };
    for (const ReportFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* sub : {"/reports", "/own-tmp"}) {
            const std::string path = folder_ + sub;
            ASSERT_TRUE(mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
            unlink((path + "/fennix-crash.txt").c_str());
        }
        const ChildOutcome outcome = runChild(writeNull, folder_ + "/own-tmp", c.prepare);
        ASSERT_TRUE(WIFSIGNALED(outcome.status));
        EXPECT_EQ(access((folder_ + c.reportUnder).c_str(), F_OK), 0) << outcome.stderrText;
        for (const char* other : {"/reports/fennix-crash.txt", "/own-tmp/fennix-crash.txt"}) {
            if (std::string(other) != c.reportUnder) {
                EXPECT_NE(access((folder_ + other).c_str(), F_OK), 0) << other;
            }
        }
    }
}

void raiseIgnoredSignals() {
    // Signals that are not faults pass by without a report.
    signal(SIGTRAP, SIG_IGN);
    signal(SIGUSR1, SIG_IGN);
    raise(SIGTRAP);
    raise(SIGUSR1);
    if (crash_report_written()) {
        _exit(3);
    }
    writeNull();
}

TEST_F(CrashReport, OtherSignalsLeaveTheReportForARealFault) {
    const ChildOutcome outcome = runChild(raiseIgnoredSignals);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
    EXPECT_EQ(readFile(reportPath()).rfind("CRASH: exception 0xc0000005", 0), 0u);
}

// A thread of the crashed process holds the loader's lock for good (here: it waits inside a
// dl_iterate_phdr callback), which the report's stack walk needs: the report is cut short by
// its bound and the process still ends, by SIGALRM, instead of hanging.
std::atomic<bool> g_holdingLoaderLock{false};

int holdLoaderLock(dl_phdr_info*, size_t, void*) {
    g_holdingLoaderLock = true;
    for (;;) pause();
    return 0;
}

void faultWhileTheLoaderLockIsHeld() {
    pthread_t holder;
    pthread_create(&holder, nullptr, [](void*) -> void* {
        dl_iterate_phdr(holdLoaderLock, nullptr);
        return nullptr;
    }, nullptr);
    while (!g_holdingLoaderLock) usleep(1000);
    writeNull();
}

TEST_F(CrashReport, AWalkHeldByALockThatIsNeverFreedStillEndsTheProcess) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int err = open((folder_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        setenv("TMPDIR", folder_.c_str(), 1);
        unsetenv("FENNIX_CRASH_DIR");
        crash_handler_install();
        faultWhileTheLoaderLockIsHeld();
        _exit(0);
    }
    // Only a hang reaches this bound; the report's own is a few seconds.
    int status = 0;
    pid_t ended = 0;
    for (int waitedMs = 0; waitedMs < 120000 && (ended = waitpid(child, &status, WNOHANG)) == 0; waitedMs += 10) {
        usleep(10000);
    }
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the crashed process hung on its report";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGALRM);
    EXPECT_EQ(readFile(reportPath()).rfind("CRASH: exception 0xc0000005", 0), 0u) << "the report's first lines";
}

// The SIGSEGV action this process started with: the default one, or a sanitizer's.
const struct sigaction g_segvAtStart = [] {
    struct sigaction action {};
    sigaction(SIGSEGV, nullptr, &action);
    return action;
}();

TEST(CrashHandler, NothingIsInstalledUntilAsked) {
    // This process never installs the handler: it stays with the default actions.
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &current), 0);
    EXPECT_EQ(reinterpret_cast<void*>(current.sa_handler), reinterpret_cast<void*>(g_segvAtStart.sa_handler));
    EXPECT_EQ(current.sa_flags & SA_SIGINFO, g_segvAtStart.sa_flags & SA_SIGINFO);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(current.sa_handler, SIG_DFL);
#endif
    EXPECT_FALSE(crash_report_written());
    EXPECT_STREQ(crash_report_path(), "");
}

}  // namespace
