// A joinable encoder thread that can be left behind: a thread stuck inside a driver call
// must not freeze the caller of qmx_encoder_stop, so the stop waits a bounded time and then
// lets the thread go (the session it uses is then never freed).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class EncoderThread {
public:
    EncoderThread() = default;
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    // Starts body on a new thread; false when it cannot be created.
    bool start(std::function<void()> body);
    bool started() const { return thread_.joinable(); }
    // Joins the thread when it finishes within timeoutMs; otherwise detaches it and answers
    // false. True when no thread was started.
    bool joinWithin(int timeoutMs);

private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> finished_;
};
