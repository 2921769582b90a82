// FFmpeg's log reaches the ring, line by line with its level, and not the terminal.
#include "hollin.h"
#include "log/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds lines to FFmpeg's av_log or straight to ffmpeg_log_piece, then compares what the ring's
// pop hands back. drain() serves two ends: it empties the ring before a test logs, so leftovers
// are not compared, and it collects the new lines in order afterwards.
std::vector<std::string> drain() {
    std::vector<std::string> lines;
    char buffer[256] = {};
    while (qmx_log_pop(buffer, sizeof buffer) == 1) lines.emplace_back(buffer);
    return lines;
}

TEST(FfmpegLog, LevelsMapToWordsAndTheChattyOnesNeedTracing) {
    // A null expected word means the level is not logged; AV_LOG_VERBOSE and AV_LOG_DEBUG stand
    // here twice, as the flag turns null into "debug".
    const struct { int level; bool trace; const char* expected; } cases[] = {
        {AV_LOG_PANIC, false, "error"},   {AV_LOG_FATAL, false, "error"},    {AV_LOG_ERROR, false, "error"},
        {AV_LOG_WARNING, false, "warning"}, {AV_LOG_INFO, false, "info"},  {AV_LOG_VERBOSE, false, nullptr},
        {AV_LOG_DEBUG, false, nullptr},   {AV_LOG_TRACE, false, nullptr},    {AV_LOG_VERBOSE, true, "debug"},
        {AV_LOG_DEBUG, true, "debug"},
    };
    for (const auto& c : cases) {
        const char* name = ffmpeg_log_level_name(c.level, c.trace);
        if (c.expected == nullptr) {
            EXPECT_EQ(name, nullptr) << c.level;
        } else {
            ASSERT_NE(name, nullptr) << c.level;
            EXPECT_STREQ(name, c.expected) << c.level;
        }
    }
}

// Without QMX_TRACE (this test's process has none).
TEST(FfmpegLog, LinesGoToTheRingAndNothingToStandardError) {
    // With the variable set, log lines also go to standard error and the empty capture below would
    // fail.
    ASSERT_EQ(std::getenv("QMX_TRACE"), nullptr);
    ffmpeg_log_install();
    ffmpeg_log_install();  // twice is harmless
    drain();
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_ERROR, "No VA display found for device %s\n", "/dev/dri/renderD128");
    // Without a newline the piece is held back, so the next call completes it and the joined line
    // has one prefix.
    av_log(nullptr, AV_LOG_WARNING, "probing ");  // one line in two pieces
    av_log(nullptr, AV_LOG_WARNING, "h264_vaapi: %d\n", -38);
    av_log(nullptr, AV_LOG_VERBOSE, "chatty detail\n");
    av_log(nullptr, AV_LOG_INFO, "\n");  // an empty line logs nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(drain(), (std::vector<std::string>{"ffmpeg: error: No VA display found for device /dev/dri/renderD128",
                                                 "ffmpeg: warning: probing h264_vaapi: -38"}));
}

TEST(FfmpegLog, ALineLongerThanASlotIsLoggedAsFarAsItGoes) {
    drain();
    // The prefix takes 15 characters, so the whole line would be 315, past the 239 a slot keeps.
    ffmpeg_log_piece(AV_LOG_ERROR, (std::string(300, 'x') + "\n").c_str());
    const std::vector<std::string> lines = drain();
    ASSERT_FALSE(lines.empty());
    // rfind from position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(lines[0].rfind("ffmpeg: error: xxx", 0), 0u);
    EXPECT_LE(lines[0].size(), 239u);
}

}  // namespace
