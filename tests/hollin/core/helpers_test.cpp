/*
 * Checks the core's clock, sleep, thread and bounded copy helpers by calling them directly and
 * comparing what they leave behind. The thread tests share one entry function, which records what
 * it saw in a probe that the test reads once the join has returned. The copy test sends a table of
 * cases through a buffer filled with a marker byte, so a write past the capacity shows.
 */
#include "core/core.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

TEST(CoreClock, MicrosecondsFollowSecondsAndNeverGoBack) {
    const double seconds = core_now_seconds();
    const int64_t first = core_now_us();
    int64_t previous = first;
    for (int index = 0; index < 10000; ++index) {
        const int64_t now = core_now_us();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // The two clocks are read one after the other, so they differ by the time between the calls.
    // Half a second absorbs a scheduling delay yet still exposes a wrong unit or a different
    // starting point.
    EXPECT_NEAR(static_cast<double>(first) / 1e6, seconds, 0.5);
}

TEST(CoreSleep, SleepsAtLeastTheGivenTime) {
    const int64_t before = core_now_us();
    core_sleep_ms(20);
    EXPECT_GE(core_now_us() - before, 20000);
    core_sleep_ms(0);   // a yield, no wait
    core_sleep_ms(-3);  // refused quietly
}

struct ThreadProbe {
    int calls = 0;
    bool hadSignalStack = false;
};

// An alternate signal stack belongs to one thread, so the question must be asked here and not in
// the test. The null first argument makes sigaltstack a pure query. The plain fields need no
// atomics because the test reads them after the join.
void probeThread(void* arg) {
    ThreadProbe* probe = static_cast<ThreadProbe*>(arg);
    ++probe->calls;
    stack_t stack{};
    probe->hadSignalStack = sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0;
}

TEST(CoreThread, RunsTheFunctionOnceAndJoinClearsTheHandle) {
    ThreadProbe probe;
    CoreThread handle;
    ASSERT_EQ(core_thread_start(&handle, probeThread, &probe), 0);
    EXPECT_NE(handle.impl, nullptr);
    core_thread_join(&handle);
    EXPECT_EQ(handle.impl, nullptr);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.hadSignalStack);  // so a stack overflow there can still be reported
    core_thread_join(&handle);          // nothing runs: no effect
    EXPECT_EQ(probe.calls, 1);
}

TEST(CoreThread, RefusesMissingHandleOrFunction) {
    CoreThread handle;
    EXPECT_EQ(core_thread_start(nullptr, probeThread, nullptr), -1);
    EXPECT_EQ(core_thread_start(&handle, nullptr, nullptr), -1);
    EXPECT_EQ(handle.impl, nullptr);
    core_thread_join(nullptr);
}

struct CopyCase {
    const char* src;
    size_t cap;
    std::string expected;
};

TEST(CoreCopyText, BoundedCopyTable) {
    const CopyCase cases[] = {
        {"hello", 16, "hello"},
        {"hello", 6, "hello"},    // exactly fits with its NUL
        {"hello", 5, "hell"},     // cap - 1 bytes
        {"hello", 1, ""},
        {nullptr, 8, ""},         // null source: empty text
        {"", 8, ""},
    };
    for (const CopyCase& test : cases) {
        // Must stay larger than the biggest cap in the table, since buffer[cap] is read as the
        // guard. With cap 5, "hell" takes indexes 0 to 3, the NUL takes 4, and index 5 must still
        // hold 'x'.
        char buffer[20];
        std::memset(buffer, 'x', sizeof buffer);
        core_copy_text(buffer, test.cap, test.src);
        EXPECT_EQ(std::string(buffer), test.expected) << "cap " << test.cap;
        EXPECT_EQ(buffer[test.cap], 'x') << "wrote past cap " << test.cap;
    }
}

TEST(CoreCopyText, NullDestinationOrZeroCapacityWritesNothing) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    core_copy_text(nullptr, 4, "abc");
    core_copy_text(buffer, 0, "abc");
    EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
