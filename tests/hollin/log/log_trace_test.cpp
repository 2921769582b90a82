#include "core/core.h"
#include "hollin.h"
#include "log/log_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The test runs with QMX_TRACE present (empty value: any value counts).
TEST(LogTrace, EveryLineGoesToStandardErrorWithItsPrefix) {
    ASSERT_NE(std::getenv("QMX_TRACE"), nullptr);
    testing::internal::CaptureStderr();
    core_log("core %s starting", "1.0.0");
    core_log("%s", std::string(400, 'z').c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[qmx] core 1.0.0 starting\n[qmx] " + std::string(239, 'z') + "\n");

    char buffer[256] = {};
    ASSERT_EQ(qmx_log_pop(buffer, sizeof buffer), 1);  // the ring still gets the line
    EXPECT_STREQ(buffer, "core 1.0.0 starting");
}

TEST(LogTrace, FlagIsReadOnceForTheProcess) {
    unsetenv("QMX_TRACE");
    testing::internal::CaptureStderr();
    core_log("still traced");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[qmx] still traced\n");
    EXPECT_EQ(log_trace_enabled(), 1);
}

}  // namespace
