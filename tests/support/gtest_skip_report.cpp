// Linked into every test program: when tests were skipped and none failed, says so on a line of
// its own, which CTest reads as "skipped" (a skip otherwise ends with exit code 0, as a pass).
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkipReport : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit) override {
        if (unit.skipped_test_count() > 0 && unit.failed_test_count() == 0 && unit.Passed()) {
            std::printf("fennix-test: skipped, none failed (%d skipped, %d passed)\n",
                        unit.skipped_test_count(), unit.successful_test_count());
            std::fflush(stdout);
        }
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
    return true;
}();

}  // namespace
