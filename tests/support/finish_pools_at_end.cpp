// Linked into every test program of the application: once the last test ran, the program's
// thread pools drop what they have not started and finish what runs, as the studio's quit
// sequence does, while the program's application object still exists. A drawing left running
// would otherwise meet the application object's and the statics' teardown.
#include "services/work/work_pools.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// Only a hang reaches it.
constexpr int kHangMs = 120000;

class FinishPools : public ::testing::Environment {
public:
    void TearDown() override {
        EXPECT_TRUE(work::finishAtQuit(QDeadlineTimer(kHangMs)))
            << "a task on the program's thread pools was still running when the tests ended";
    }
};

[[maybe_unused]] ::testing::Environment* const finishPools = ::testing::AddGlobalTestEnvironment(new FinishPools);

}  // namespace
