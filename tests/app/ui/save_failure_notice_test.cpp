// The standing notice while saves fail: shown after the reset notice of the start, gone once a
// save succeeds, hidden by a dismissal until the failure changes.
#include "services/store/save_failures.h"
#include "ui/kit/save_failure_notice.h"
#include "ui/kit/standing_notice.h"

#include <gtest/gtest.h>

namespace {

const QString kReset = "Some saved data could not be read (history) and was reset; the old data was kept aside.";
const QString kFull = "Changes could not be saved (settings: no space left on the disk). The studio keeps trying and "
                      "saves them as soon as it can; changes not yet saved are lost if it is closed.";
const QString kReadOnly = "Changes could not be saved (settings: permission denied). The studio keeps trying and "
                          "saves them as soon as it can; changes not yet saved are lost if it is closed.";

TEST(SaveFailureNoticeTest, ShowsWhileSavesFailUntilOneSucceedsOrItIsDismissed) {
    SaveFailures& failures = SaveFailures::instance();
    StandingNotice notice;
    notice.show(kReset);
    SaveFailureNotice watch(notice);

    const auto expect = [&](const QString& text, int step) {
        EXPECT_EQ(notice.showing(), !text.isEmpty()) << step;
        if (!text.isEmpty()) {
            EXPECT_EQ(notice.text(), text) << step;
        }
    };
    failures.failed(saved_in::kSettings, "no space left on the disk", "test");
    expect(kReset + " " + kFull, 1);
    failures.succeeded(saved_in::kSettings);
    expect(kReset, 2);
    failures.failed(saved_in::kSettings, "no space left on the disk", "test");
    notice.dismiss();
    expect({}, 3);
    // The same failure again stays dismissed; another one shows, without the reset notice.
    failures.failed(saved_in::kSettings, "no space left on the disk", "test");
    expect({}, 4);
    failures.failed(saved_in::kSettings, "permission denied", "test");
    expect(kReadOnly, 5);
    failures.succeeded(saved_in::kSettings);
    expect({}, 6);
}

}  // namespace
