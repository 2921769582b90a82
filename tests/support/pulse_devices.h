// Changing the devices of the private PulseAudio daemon of scripts/with-pulse.sh from a test:
// pactl's answers, device and stream indexes, and taking its sink "out" away for a test.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace pulse_devices {

// True once `done` holds, looking every few milliseconds; `timeoutMs` bounds only a hang (the
// daemon answers a device change in milliseconds, a loaded machine in seconds).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline int pactl(const std::string& args) { return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()); }

inline std::string pactlOutput(const std::string& args) {
    std::string out;
    FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[512] = {};
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
    return out;
}

// The daemon's index of a sink or source by name; -1 when it has none.
inline int indexOf(const std::string& kind, const std::string& name) {
    const std::string list = pactlOutput("list short " + kind);
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(tab + 1, name.size() + 1, name + "\t") == 0) {
            return std::atoi(line.c_str());
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return -1;
}

// How many streams of this process play to the sink (sink-inputs) or record from the source
// (source-outputs) of that index: the second column of `pactl list short` names it.
inline int streamsOn(const std::string& kind, int deviceIndex) {
    const std::string list = pactlOutput("list short " + kind);
    int count = 0;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && std::atoi(line.c_str() + tab + 1) == deviceIndex) ++count;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return count;
}

// The sink "out" of the daemon taken away for a test and put back after it, whatever the test
// left (a replacement sink of its own goes first).
class SinkSwap {
public:
    SinkSwap() { module_ = moduleOf("sink_name=out "); }
    ~SinkSwap() { restore(); }
    // The replacement goes and "out" is back (as the only sink, the default).
    void restore() {
        if (!replacement_.empty()) pactl("unload-module " + replacement_);
        replacement_.clear();
        if (indexOf("sinks", "out") < 0) pactl("load-module module-null-sink sink_name=out");
    }
    bool removeOut() { return !module_.empty() && pactl("unload-module " + module_) == 0; }
    bool addReplacement(const std::string& name) {
        replacement_ = pactlOutput("load-module module-null-sink sink_name=" + name);
        while (!replacement_.empty() && (replacement_.back() == '\n' || replacement_.back() == ' ')) replacement_.pop_back();
        return !replacement_.empty();
    }

private:
    static std::string moduleOf(const std::string& argument) {
        const std::string list = pactlOutput("list short modules");
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = list.find('\n', at);
            const std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
            std::string spaced = line + " ";
            for (char& c : spaced) c = c == '\t' ? ' ' : c;
            if (spaced.find(argument) != std::string::npos) return line.substr(0, line.find('\t'));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return {};
    }
    std::string module_;
    std::string replacement_;
};

}  // namespace pulse_devices
