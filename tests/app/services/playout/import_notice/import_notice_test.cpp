// The import notice is worded from what the playlist really gained.
#include "services/playout/import_result.h"

#include <gtest/gtest.h>

namespace {

TEST(ImportNotice, WordsEachOutcome) {
    struct Case {
        // The three counts are, in order, items added, items skipped and items already in the
        // playlist: {2, 1, 4} reads as 2 added, 1 skipped, 4 already there.
        ImportResult result;
        const char* text;
        bool error;
    };
    // An error is expected only when nothing was added and something was skipped. With nothing
    // added and only known files, as in {0, 0, 3}, the notice stays a plain one.
    const Case cases[] = {
        {{1, 0, 0}, "Added 1 item.", false},
        {{3, 0, 0}, "Added 3 items.", false},
        {{1, 2, 0}, "Added 1 item. 2 skipped — missing or not a video or picture.", false},
        {{2, 1, 4}, "Added 2 items. 4 already in the playlist. 1 skipped — missing or not a video or picture.", false},
        {{0, 0, 1}, "That file is already in the playlist.", false},
        {{0, 0, 3}, "Those files are already in the playlist.", false},
        {{0, 2, 0}, "None of those will play on this device (2 unsupported).", true},
        {{0, 1, 2}, "None of those will play on this device (1 unsupported). 2 already in the playlist.", true},
        {{0, 0, 0}, "No supported files were added.", false},
    };
    for (const Case& c : cases) {
        const ImportNotice notice = importNotice(c.result);
        EXPECT_EQ(notice.text.toStdString(), c.text);
        EXPECT_EQ(notice.error, c.error) << c.text;
    }
}

}  // namespace
