#pragma once

// The machine's other work, for benchmarks that measure under load: one spinning process per
// core but `spareCores` (all but two by default), each ended when this object goes (or when
// the benchmark itself dies). Processes, not threads, so the benchmark's own CPU figures
// (getrusage of itself) do not count them. BENCH_NO_LOAD=1 leaves the machine alone.
//
// Each spinner is a shell of its own, started with vfork and exec: the child runs in the
// benchmark's memory until its exec, so the benchmark's pages are neither copied nor marked
// copy-on-write. A fork would mark every one of them, and the benchmark's first write to each
// page afterwards would fault: a storm of page faults that held the benchmark's threads for
// tens to hundreds of milliseconds on a virtual machine, which is not the other work the
// benchmark means to measure against. The constructor returns once every spinner has exec'd
// (vfork waits for the exec).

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
            const pid_t pid = vfork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // kept across the exec
                execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                _exit(127);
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
