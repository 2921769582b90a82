// Checks what holds in a process that has run nothing else: `check` runs in a new process started
// from this test program (GoogleTest's "threadsafe" death-test style starts the program anew and
// runs only the current test up to this point), so it sees the process as it is before any other
// test ran, in whatever order the tests run. `check` answers what did not hold, a line each.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

inline void expectInFreshProcess(const std::function<std::vector<std::string>()>& check) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<std::string> failed = check();
            for (const std::string& line : failed) std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "in a process of its own";
    GTEST_FLAG_SET(death_test_style, style);
}
