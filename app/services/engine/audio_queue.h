// The one line on which the engine talks to the sound devices off the UI thread: opening,
// reopening and switching them can wait seconds on the sound server, so none of it runs on the
// UI thread, and one task at a time, in the order asked, so that an operator's switch and the
// route check never cross (a later "off" can never be overtaken by an earlier "on"). Each task
// counts as one device call of the watch while it runs.
#pragma once

#include "services/engine/device_call_watch.h"
#include "services/work/serial_queue.h"
#include "services/work/work_pools.h"

#include <QFuture>
#include <QPromise>
#include <functional>
#include <memory>

class AudioQueue {
public:
    explicit AudioQueue(DeviceCallWatch& watch) : watch_(watch), queue_(work::SerialQueue::make(work::background())) {}
    // What was asked runs to its end before the owner goes (each step is bounded by the
    // sound server's own waits). Tasks dropped with the pool at the studio's end never run.
    ~AudioQueue() { queue_->waitForIdle(kDrainMs); }
    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

    // Runs `task` after every task given before it; its result comes through the future (which
    // is cancelled when the task is dropped at the studio's end).
    template <typename T>
    QFuture<T> run(std::function<T()> task) {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        DeviceCallWatch* watch = &watch_;
        queue_->post([promise, watch, task = std::move(task)] {
            {
                const DeviceCallWatch::Call call(*watch);
                promise->addResult(task());
            }
            promise->finish();
        });
        return future;
    }

    bool waitForIdle(int msecs = -1) { return queue_->waitForIdle(msecs); }

private:
    static constexpr int kDrainMs = 30000;
    DeviceCallWatch& watch_;
    std::shared_ptr<work::SerialQueue> queue_;
};
