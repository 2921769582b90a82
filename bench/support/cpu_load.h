#pragma once

// The machine's other work, for benchmarks that measure under load: one spinning process per
// core but `spareCores` (all but two by default), each ended when this object goes (or when
// the benchmark itself dies). Processes, not threads, so the benchmark's own CPU figures
// (getrusage of itself) do not count them. BENCH_NO_LOAD=1 leaves the machine alone.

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
        for (long i = 0; i < busy; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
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
