#include "core/core.h"
#include "hollin.h"
#include "log/log_ring.h"
#include "support/fresh_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string popLine(int cap = 256) {
    std::vector<char> buffer(static_cast<size_t>(cap), 'x');
    if (qmx_log_pop(buffer.data(), cap) != 1) {
        return "<none>";
    }
    return std::string(buffer.data());
}

void drain() {
    char buffer[256] = {};
    while (qmx_log_pop(buffer, sizeof buffer) == 1) {
    }
}

// Before the process's first line the ring's lock is not made: a pop answers nothing and a store
// is refused (checked in a process of its own, where nothing has logged yet).
TEST(LogRing, PopBeforeTheFirstLineAnswersZero) {
    expectInFreshProcess([] {
        std::vector<std::string> failed;
        char buffer[64] = {};
        if (qmx_log_pop(buffer, sizeof buffer) != 0) failed.emplace_back("a pop before the first line answered 1");
        if (log_ring_try_store("too early")) failed.emplace_back("a store before the first line was taken");
        return failed;
    });
}

TEST(LogRing, PopRefusesNullBufferAndCapacityBelowOne) {
    drain();
    core_log("kept");
    char buffer[8] = {};
    EXPECT_EQ(qmx_log_pop(nullptr, 8), 0);
    EXPECT_EQ(qmx_log_pop(buffer, 0), 0);
    EXPECT_EQ(qmx_log_pop(buffer, -5), 0);
    EXPECT_EQ(popLine(), "kept");  // the refused pops took nothing
    EXPECT_EQ(popLine(), "<none>");
}

TEST(LogRing, FullRingDropsTheOldestLines) {
    drain();
    for (int line = 1; line <= 300; ++line) {
        core_log("line %d", line);
    }
    std::vector<std::string> lines;
    for (std::string text = popLine(); text != "<none>"; text = popLine()) {
        lines.push_back(text);
    }
    ASSERT_EQ(lines.size(), 255u);
    EXPECT_EQ(lines.front(), "line 46");
    EXPECT_EQ(lines.back(), "line 300");
    char buffer[16] = {};
    EXPECT_EQ(qmx_log_pop(buffer, sizeof buffer), 0);
}

TEST(LogRing, SmallPopBufferCutsTheLineAndLosesItsRest) {
    drain();
    const std::string hundred(100, 'a');
    core_log("%s", hundred.c_str());
    core_log("second");
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(qmx_log_pop(buffer, 16), 1);
    EXPECT_EQ(std::string(buffer), std::string(15, 'a'));
    EXPECT_EQ(buffer[15], '\0');
    EXPECT_EQ(popLine(), "second");
}

TEST(LogRing, CapacityOneGivesAnEmptyLine) {
    drain();
    core_log("gone");
    char buffer[1] = {'x'};
    EXPECT_EQ(qmx_log_pop(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(popLine(), "<none>");
}

TEST(LogRing, LongMessageIsStoredAsItsFirst239Characters) {
    drain();
    std::string message;
    for (int index = 0; index < 400; ++index) {
        message.push_back(static_cast<char>('a' + index % 26));
    }
    core_log("%s", message.c_str());
    EXPECT_EQ(popLine(512), message.substr(0, 239));
}

TEST(LogRing, CutNeverSplitsAUtf8Character) {
    drain();
    // 237 ASCII bytes then "→" (3 bytes): byte 239 would fall inside the arrow.
    const std::string message = std::string(237, 'a') + "\xE2\x86\x92" + "tail";
    core_log("%s", message.c_str());
    EXPECT_EQ(popLine(512), std::string(237, 'a'));

    core_log("%s", "ab\xE2\x80\x94" "cd");  // "ab—cd"
    EXPECT_EQ(popLine(4), "ab");            // 3 bytes of room would cut the dash
}

TEST(LogRing, TraceSetAfterTheFirstLineHasNoEffect) {
    core_log("before");
    setenv("QMX_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    core_log("after setting QMX_TRACE");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QMX_TRACE");
    EXPECT_EQ(err, "");
    EXPECT_EQ(log_trace_enabled(), 0);
}

// Writers on several threads and one reader: every line comes out whole and each writer's
// lines keep their order (lines dropped by a full ring aside).
TEST(LogRing, ConcurrentWritersNeverTearALine) {
    drain();
    constexpr int kWriters = 4;
    constexpr int kLinesEach = 2000;
    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([writer, &writersDone] {
            for (int line = 0; line < kLinesEach; ++line) {
                core_log("w%d %06d %s", writer, line, "padding-padding-padding");
            }
            writersDone.fetch_add(1);
        });
    }
    std::vector<int> lastSeen(kWriters, -1);
    int malformed = 0;
    auto take = [&] {
        char buffer[240] = {};
        while (qmx_log_pop(buffer, sizeof buffer) == 1) {
            int writer = -1;
            int line = -1;
            char tail[64] = {};
            if (std::sscanf(buffer, "w%d %d %63s", &writer, &line, tail) != 3 || writer < 0 ||
                writer >= kWriters || std::strcmp(tail, "padding-padding-padding") != 0 ||
                line <= lastSeen[static_cast<size_t>(writer)]) {
                ++malformed;
                continue;
            }
            lastSeen[static_cast<size_t>(writer)] = line;
        }
    };
    while (writersDone.load() < kWriters) {
        take();
    }
    take();
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(malformed, 0);
    // A full ring drops lines, but the newest line of the busiest writer is always kept.
    EXPECT_EQ(*std::max_element(lastSeen.begin(), lastSeen.end()), kLinesEach - 1);
}

}  // namespace
