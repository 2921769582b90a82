// How often one of this process's threads has given up its processor, to check that a waiting
// thread sleeps instead of looking again and again.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

// Context switches (voluntary and not) of this process's thread named `name`, or -1.
inline long switchesOfThread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string field; std::getline(status, field);) {
            const auto colon = field.find(':');
            if (colon != std::string::npos && field.substr(0, colon).find("ctxt_switches") != std::string::npos)
                total += std::stol(field.substr(colon + 1));
        }
        return total;
    }
    return -1;
}

}  // namespace test_support
