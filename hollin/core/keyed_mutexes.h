// One mutex per key (a source id), made on first use and kept for the life of the process:
// operations on one key run one at a time without holding up those on other keys.
#pragma once

#include <map>
#include <memory>
#include <mutex>

class KeyedMutexes {
public:
    std::mutex& of(int key) {
        std::lock_guard<std::mutex> guard(lock_);
        std::unique_ptr<std::mutex>& entry = mutexes_[key];
        if (!entry) entry = std::make_unique<std::mutex>();
        return *entry;
    }

private:
    std::mutex lock_;
    std::map<int, std::unique_ptr<std::mutex>> mutexes_;
};
