/*
 * Runs a body on a std::thread that raises a shared flag as its last step. The bounded join polls
 * that flag, since std::thread has no timed join, and detaches on timeout. Either way the object
 * can then start another thread.
 */
#include "encoder/encoder_thread.h"

#include <system_error>

#include "core/core.h"
#include "core/signal_stack.h"

EncoderThread::~EncoderThread() {
    // Destroying a joinable std::thread would terminate the process.
    if (thread_.joinable()) thread_.detach();
}

bool EncoderThread::start(std::function<void()> body) {
    if (thread_.joinable()) return false;
    // Shared ownership: a detached thread still stores here after the EncoderThread is gone.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        thread_ = std::thread([body = std::move(body), finished]() {
            // Like every core thread, it can report its own stack overflow.
            void* signalStack = core_signal_stack_attach();
            body();
            core_signal_stack_release(signalStack);
            finished->store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    }
    finished_ = std::move(finished);
    return true;
}

bool EncoderThread::joinWithin(int timeoutMs) {
    if (!thread_.joinable()) return true;
    const int64_t deadlineUs = core_now_us() + static_cast<int64_t>(timeoutMs) * 1000;
    while (!finished_->load(std::memory_order_acquire) && core_now_us() < deadlineUs) core_sleep_ms(2);
    if (finished_->load(std::memory_order_acquire)) {
        thread_.join();
        return true;
    }
    thread_.detach();
    return false;
}
