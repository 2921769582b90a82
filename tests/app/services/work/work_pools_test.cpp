// At the studio's end every pool drops the tasks it has not started and waits for those that run,
// within the quit's deadline: what runs is finished, what waits never starts.
#include "services/work/work_pools.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Only a hang reaches it.
constexpr int kHangMs = 120000;

struct PoolCase {
    const char* name;
    QThreadPool& (*pool)();
    friend void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }
};

class WorkPoolsAtQuit : public ::testing::TestWithParam<PoolCase> {};

TEST_P(WorkPoolsAtQuit, DropWhatWaitsAndFinishWhatRuns) {
    QThreadPool& pool = GetParam().pool();
    const int threads = pool.maxThreadCount();
    // Shared with the tasks, which may still be leaving acquire() when the test ends.
    struct Gates {
        QSemaphore running;
        QSemaphore open;
        std::atomic<int> finished{0};
        std::atomic<bool> queuedRan{false};
    };
    const auto gates = std::make_shared<Gates>();
    for (int i = 0; i < threads; ++i)
        pool.start([gates] {
            gates->running.release();
            gates->open.acquire();
            ++gates->finished;
        });
    gates->running.acquire(threads);  // every thread of the pool is busy now
    pool.start([gates] { gates->queuedRan = true; });

    EXPECT_FALSE(work::finishAtQuit(QDeadlineTimer(0))) << "tasks still run: the deadline passed before they ended";
    gates->open.release(threads);
    EXPECT_TRUE(work::finishAtQuit(QDeadlineTimer(kHangMs)));
    EXPECT_EQ(gates->finished, threads) << "a running task was not waited for";
    EXPECT_FALSE(gates->queuedRan) << "a task queued before the quit still ran";
}

INSTANTIATE_TEST_SUITE_P(Each, WorkPoolsAtQuit,
                         ::testing::Values(PoolCase{"graphics", &work::graphics}, PoolCase{"background", &work::background},
                                           PoolCase{"monitors", &work::monitors}, PoolCase{"animation", &work::animation},
                                           PoolCase{"global", [] () -> QThreadPool& { return *QThreadPool::globalInstance(); }}),
                         [](const ::testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

}  // namespace
