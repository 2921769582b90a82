#include "services/work/serial_queue.h"

#include <QDeadlineTimer>

namespace work {

std::shared_ptr<SerialQueue> SerialQueue::make(QThreadPool& pool) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(pool));
}

void SerialQueue::post(std::function<void()> task) {
    QMutexLocker locker(&mutex_);
    tasks_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
    pool_.start([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::drain() {
    for (;;) {
        std::function<void()> task;
        {
            QMutexLocker locker(&mutex_);
            if (tasks_.empty()) {
                running_ = false;
                idle_.wakeAll();
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

bool SerialQueue::waitForIdle(int msecs) {
    QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs));
    QMutexLocker locker(&mutex_);
    while (running_)
        if (!idle_.wait(&mutex_, deadline)) return !running_;
    return true;
}

}  // namespace work
