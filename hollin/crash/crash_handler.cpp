#include "crash/crash_handler.h"

#include "core/signal_stack.h"
#include "crash/fault_kind.h"
#include "crash/report_line.h"
#include "crash/stack_walk.h"
#include "log/log_ring.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr const char* kReportFileName = "fennix-crash.txt";
// The temporary folder path must be 1 to 227 bytes, so the report path fits 260 bytes.
constexpr size_t kMaxTempFolderBytes = 227;
constexpr size_t kReportPathBytes = 260;
// How long a second faulting thread waits for the first one's report before it dies.
constexpr int kReportWaitMs = 2000;
// How long the report may take. Its walk takes the loader's lock, which a thread of the crashed
// process may hold for good: SIGALRM at its default action then ends the process, which never
// hangs on its report.
constexpr unsigned kReportBoundSeconds = 5;

std::atomic<bool> g_installed{false};
// 0 → 1 by the one thread that writes the report; never reset.
std::atomic<int> g_reported{0};
// Set when that report is complete.
std::atomic<bool> g_reportDone{false};
// Fixed at install time; the handler only reads it.
char g_reportPath[kReportPathBytes] = {};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
struct sigaction g_previous[kSignalCount] = {};

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

struct ReportOutputs {
    int fileFd = -1;
};

// A report line goes to standard error (always), the report file and the log ring.
void emit(const ReportLine& line, void* raw) {
    const ReportOutputs* outputs = static_cast<const ReportOutputs*>(raw);
    char prefix[] = "[qmx] ";
    char newline[] = "\n";
    iovec parts[3] = {{prefix, sizeof prefix - 1},
                      {const_cast<char*>(line.c_str()), line.size()},
                      {newline, 1}};
    while (writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
    }
    if (outputs->fileFd >= 0) {
        writeAll(outputs->fileFd, line.c_str(), line.size());
        writeAll(outputs->fileFd, "\n", 1);
    }
    log_ring_try_store(line.c_str());
}

// Opens the report file without following a link planted at its path, refuses anything but
// a regular file of our own, and makes it private.
int openReportFile() {
    if (g_reportPath[0] == '\0') {
        return -1;
    }
    const int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int signalIndex(int signal) {
    for (int index = 0; index < kSignalCount; ++index) {
        if (kFatalSignals[index] == signal) return index;
    }
    return -1;
}

// Puts back what handled the signal before us and lets it happen again: a fault repeats when
// the instruction runs again, a sent signal is sent once more (it stays pending until the
// handler returns).
void passOn(int signal, const siginfo_t* info) {
    const int index = signalIndex(signal);
    if (index >= 0) {
        sigaction(signal, &g_previous[index], nullptr);
    }
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) {
        raise(signal);
    }
}

void waitForReport() {
    for (int waitedMs = 0; waitedMs < kReportWaitMs && !g_reportDone.load(); waitedMs += 10) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Arms the report's bound; `previous` receives SIGALRM's action, for disarm().
void armReportBound(struct sigaction* previous) {
    struct sigaction atDefault {};
    atDefault.sa_handler = SIG_DFL;
    sigemptyset(&atDefault.sa_mask);
    sigaction(SIGALRM, &atDefault, previous);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(kReportBoundSeconds);
}

// The report is written: a handler that ran before ours gets the process as it was.
void disarmReportBound(const struct sigaction* previous) {
    alarm(0);
    sigaction(SIGALRM, previous, nullptr);
}

void writeReport(int signal, siginfo_t* info, ucontext_t* context) {
    ReportOutputs outputs;
    outputs.fileFd = openReportFile();

    const greg_t* registers = context != nullptr ? context->uc_mcontext.gregs : nullptr;
    const uint64_t instruction = registers != nullptr ? static_cast<uint64_t>(registers[REG_RIP]) : 0;
    const uint64_t stackPointer = registers != nullptr ? static_cast<uint64_t>(registers[REG_RSP]) : 0;
    const FaultKind kind = fault_kind_of(signal, info, stackPointer);

    ReportLine first;
    first.text("CRASH: exception 0x").hex(kind.code, 8).text(" at ").address(instruction);
    first.text(" (thread ").decimal(static_cast<uint64_t>(syscall(SYS_gettid))).text(")");
    emit(first, &outputs);

    if (signal == SIGSEGV && info != nullptr) {
        // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        const uint64_t errorCode = registers != nullptr ? static_cast<uint64_t>(registers[REG_ERR]) : 0;
        const char* access = (errorCode & 0x10) != 0 ? "executing"
                             : (errorCode & 0x2) != 0 ? "writing"
                                                       : "reading";
        ReportLine detail;
        detail.text("  access violation: ").text(access).text(" address ");
        detail.address(reinterpret_cast<uint64_t>(info->si_addr));
        emit(detail, &outputs);
    }

    ReportLine signalLine;
    signalLine.text("  signal ").text(kind.signalName).text(" code ");
    if (info != nullptr && info->si_code < 0) {
        signalLine.text("-").decimal(static_cast<uint64_t>(-static_cast<int64_t>(info->si_code)));
    } else {
        signalLine.decimal(info != nullptr ? static_cast<uint64_t>(info->si_code) : 0);
    }
    emit(signalLine, &outputs);

    stack_walk_report(context, emit, &outputs);

    if (outputs.fileFd >= 0) {
        close(outputs.fileFd);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void* rawContext) {
    const int savedErrno = errno;
    int expected = 0;
    if (!g_reported.compare_exchange_strong(expected, 1)) {
        waitForReport();  // another thread is writing the one report; let it finish
        passOn(signal, info);
        errno = savedErrno;
        return;
    }
    struct sigaction previousAlarm {};
    armReportBound(&previousAlarm);
    writeReport(signal, info, static_cast<ucontext_t*>(rawContext));
    disarmReportBound(&previousAlarm);
    g_reportDone.store(true);
    passOn(signal, info);
    errno = savedErrno;
}

void computeReportPath() {
    // The folder named for reports (a test run's own, whatever temporary folder the process was
    // given), else the temporary folder; an absolute path only.
    const char* folder = std::getenv("FENNIX_CRASH_DIR");
    if (folder == nullptr || folder[0] != '/') {
        folder = std::getenv("TMPDIR");
    }
    if (folder == nullptr || folder[0] != '/') {
        folder = "/tmp";
    }
    size_t folderLength = std::strlen(folder);
    while (folderLength > 1 && folder[folderLength - 1] == '/') {
        --folderLength;  // "/tmp/" and "/tmp" name the same folder
    }
    if (folderLength < 1 || folderLength > kMaxTempFolderBytes) {
        g_reportPath[0] = '\0';
        return;
    }
    std::memcpy(g_reportPath, folder, folderLength);
    size_t length = folderLength;
    if (g_reportPath[length - 1] != '/') {
        g_reportPath[length++] = '/';
    }
    std::memcpy(g_reportPath + length, kReportFileName, std::strlen(kReportFileName) + 1);
}

}  // namespace

void crash_handler_install() {
    if (g_installed.exchange(true)) {
        return;
    }
    computeReportPath();
    core_signal_stack_attach();  // the installing thread keeps its stack for good

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int index = 0; index < kSignalCount; ++index) {
        sigaction(kFatalSignals[index], &action, &g_previous[index]);
    }
}

bool crash_report_written() {
    return g_reported.load() != 0;
}

const char* crash_report_path() {
    return g_reportPath;
}
