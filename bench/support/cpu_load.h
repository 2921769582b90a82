#pragma once

// The machine's other work, for benchmarks that measure under load: one spinning process per
// core but `spareCores` (all but two by default), each ended when this object goes (or when
// the benchmark itself dies). Processes, not threads, so the benchmark's own CPU figures
// (getrusage of itself) do not count them. BENCH_NO_LOAD=1 leaves the machine alone.
//
// Each spinner is a shell of its own (fork, then exec), and the constructor returns once every
// one has exec'd. A forked copy of the benchmark that went on spinning would share its pages
// copy-on-write: every page the benchmark wrote afterwards would first be copied, a storm of
// page faults that held the benchmark's threads for hundreds of milliseconds on a virtual
// machine, which is not the other work the benchmark means to measure against.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

class CpuLoad {
public:
    explicit CpuLoad(int spareCores = 2) {
        const char* off = std::getenv("BENCH_NO_LOAD");
        if (off && *off && *off != '0') return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const long busy = std::max(0L, cores - spareCores);
        // Closed in each child by its exec: the read below ends when every child has exec'd.
        int started[2];
        if (pipe2(started, O_CLOEXEC) != 0) return;
        for (long i = 0; i < busy; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(started[0]);
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // kept across the exec
                execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                close(started[1]);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
        close(started[1]);
        char byte = 0;
        while (read(started[0], &byte, 1) > 0) {
        }
        close(started[0]);
    }
    ~CpuLoad() {
        for (pid_t pid : children_) kill(pid, SIGKILL);
        for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    int busyProcesses() const { return static_cast<int>(children_.size()); }

private:
    std::vector<pid_t> children_;
};
