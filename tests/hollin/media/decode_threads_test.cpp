// How many threads a clip's decoder gets: by its pixel rate, within half the machine.
#include "platform/media/media_reader.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Runs media_decode_threads over a table of machines and clips, where bad sizes and rates must
// still give one thread.
TEST(DecodeThreads, FollowThePixelRateWithinHalfTheCores) {
    struct Case {
        int cores, width, height;
        double fps;
        int threads;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    // On 8 cores 1080p at 60 gets 2 threads and 2160p at 30 gets 4; with 4 cores half the machine
    // limits the latter to 2. One core still gives 1, and 64 cores with a huge clip stay at 4.
    const Case cases[] = {
        {8, 1280, 720, 30, 1},   {8, 1920, 1080, 30, 1},   {8, 1920, 1080, 60, 2}, {8, 3840, 2160, 30, 4},
        {8, 3840, 2160, 60, 4},  {4, 3840, 2160, 30, 2},   {2, 3840, 2160, 60, 1}, {1, 1920, 1080, 60, 1},
        {8, 1920, 1080, 29.97, 1}, {8, 0, 0, 30, 1},       {8, -1920, 1080, 30, 1}, {8, 1920, 1080, nan, 1},
        {8, 1920, 1080, infinite, 1}, {8, 1920, 1080, -60, 1}, {64, 7680, 4320, 120, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.threads, media_decode_threads(c.cores, c.width, c.height, c.fps))
            << c.cores << " cores, " << c.width << "x" << c.height << " at " << c.fps;
    }
}

}  // namespace
