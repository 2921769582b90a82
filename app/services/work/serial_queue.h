// Work that must run one task at a time, in the order it was given, without holding up the thread
// that gives it: each task runs on a thread of the queue's pool once the one before it has ended.
// Tasks of different queues on one pool may run side by side.
//
// The tasks keep their queue: those still waiting when its last owner lets go run all the same.
// At the studio's end (work::finishAtQuit) a pool that drops the queue's turn unstarted drops the
// tasks still waiting with it: they never run, and nothing waits for them.
#pragma once

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

namespace work {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    static std::shared_ptr<SerialQueue> make(QThreadPool& pool);

    // Runs `task` after every task posted before it. Safe from any thread.
    void post(std::function<void()> task);
    // Waits until every task posted so far has run, at most msecs (-1: no limit); true when so.
    bool waitForIdle(int msecs = -1);

    // The turn on the pool ends: drain() takes the tasks until none is left; dropTurn() (the pool
    // dropped the turn unstarted) lets go of them. For the turn only.
    void drain();
    void dropTurn();

private:
    explicit SerialQueue(QThreadPool& pool) : pool_(pool) {}

    QThreadPool& pool_;
    QMutex mutex_;
    QWaitCondition idle_;
    std::deque<std::function<void()>> tasks_;  // guarded by mutex_
    bool running_ = false;  // a thread of the pool is taking the tasks in turn; guarded by mutex_
};

}  // namespace work
