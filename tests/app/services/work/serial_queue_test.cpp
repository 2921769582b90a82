// A serial queue whose turn on its pool was dropped at the studio's end drops its waiting tasks
// and is idle at once; one whose turn ran keeps taking tasks in order.
#include "services/work/serial_queue.h"
#include "services/work/work_pools.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Only a hang reaches it.
constexpr int kHangMs = 120000;

// Fills every thread of `pool` with a task that waits for `open`; answers once all run.
struct BusyPool {
    explicit BusyPool(QThreadPool& pool) : threads(pool.maxThreadCount()) {
        for (int i = 0; i < threads; ++i)
            pool.start([gates = gates] {
                gates->running.release();
                gates->open.acquire();
            });
        gates->running.acquire(threads);
    }
    void release() { gates->open.release(threads); }

    struct Gates {
        QSemaphore running;
        QSemaphore open;
    };
    int threads;
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
};

TEST(SerialQueue, ATurnDroppedAtQuitDropsTheWaitingTasksAndLeavesTheQueueIdle) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    const auto queue = work::SerialQueue::make(pool);
    BusyPool busy(pool);
    auto ran = std::make_shared<std::atomic<int>>(0);
    queue->post([ran] { ++*ran; });  // its turn waits behind the busy thread
    queue->post([ran] { ++*ran; });

    pool.clear();  // what work::finishAtQuit does to every pool
    busy.release();
    ASSERT_TRUE(pool.waitForDone(kHangMs));
    EXPECT_TRUE(queue->waitForIdle(0)) << "the queue still counts a turn the pool dropped";
    EXPECT_EQ(*ran, 0) << "a task queued before the quit still ran";

    // A task given afterwards gets a turn of its own.
    queue->post([ran] { ++*ran; });
    EXPECT_TRUE(queue->waitForIdle(kHangMs));
    EXPECT_EQ(*ran, 1);
}

TEST(SerialQueue, TasksRunOneAtATimeInTheOrderGiven) {
    const auto queue = work::SerialQueue::make(work::background());
    auto order = std::make_shared<std::vector<int>>();
    auto inside = std::make_shared<std::atomic<int>>(0);
    auto overlaps = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 50; ++i) {
        queue->post([=] {
            if (++*inside > 1) ++*overlaps;
            order->push_back(i);
            --*inside;
        });
    }
    ASSERT_TRUE(queue->waitForIdle(kHangMs));
    EXPECT_EQ(*overlaps, 0);
    ASSERT_EQ(order->size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ((*order)[size_t(i)], i);
}

}  // namespace
