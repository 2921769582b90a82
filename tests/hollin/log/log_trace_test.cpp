#include "core/core.h"
#include "hollin.h"
#include "log/log_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

void drain() {
    char buffer[256] = {};
    while (qmx_log_pop(buffer, sizeof buffer) == 1) {
    }
}

// The test runs with QMX_TRACE present (empty value: any value counts).
TEST(LogTrace, EveryLineGoesToStandardErrorWithItsPrefix) {
    ASSERT_NE(std::getenv("QMX_TRACE"), nullptr);
    drain();
    testing::internal::CaptureStderr();
    core_log("core %s starting", "1.0.0");
    core_log("%s", std::string(400, 'z').c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[qmx] core 1.0.0 starting\n[qmx] " + std::string(239, 'z') + "\n");

    char buffer[256] = {};
    ASSERT_EQ(qmx_log_pop(buffer, sizeof buffer), 1);  // the ring still gets the line
    EXPECT_STREQ(buffer, "core 1.0.0 starting");
}

// Once read, the flag stays: taking QMX_TRACE away later changes nothing (it is put back after).
TEST(LogTrace, FlagIsReadOnceForTheProcess) {
    ASSERT_NE(std::getenv("QMX_TRACE"), nullptr);
    ASSERT_EQ(log_trace_enabled(), 1);
    unsetenv("QMX_TRACE");
    testing::internal::CaptureStderr();
    core_log("still traced");
    const std::string err = testing::internal::GetCapturedStderr();
    const int enabled = log_trace_enabled();
    setenv("QMX_TRACE", "", 1);
    EXPECT_EQ(err, "[qmx] still traced\n");
    EXPECT_EQ(enabled, 1);
}

}  // namespace
