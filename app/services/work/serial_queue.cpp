#include "services/work/serial_queue.h"

#include <QDeadlineTimer>

namespace work {

std::shared_ptr<SerialQueue> SerialQueue::make(QThreadPool& pool) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(pool));
}

namespace {

// One turn of a queue on its pool. A pool that drops the turn unstarted (its tasks cleared at the
// studio's end) destroys it without running it: the queue then ends as if it had run dry.
class Turn {
public:
    explicit Turn(std::shared_ptr<SerialQueue> queue) : queue_(std::move(queue)) {}
    ~Turn() {
        if (!ran_) queue_->dropTurn();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    void run() {
        ran_ = true;
        queue_->drain();
    }

private:
    std::shared_ptr<SerialQueue> queue_;
    bool ran_ = false;
};

}  // namespace

void SerialQueue::post(std::function<void()> task) {
    QMutexLocker locker(&mutex_);
    tasks_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
    auto turn = std::make_shared<Turn>(shared_from_this());
    pool_.start([turn] { turn->run(); });
}

void SerialQueue::dropTurn() {
    std::deque<std::function<void()>> dropped;
    {
        QMutexLocker locker(&mutex_);
        dropped.swap(tasks_);
        running_ = false;
        idle_.wakeAll();
    }
    // Let go of the tasks outside the lock: what they hold (a promise) may call back into here.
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
