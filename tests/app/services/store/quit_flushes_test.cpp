// The stores' flushes at quit run in the order of their kinds, whatever the order in which the
// stores were made (a page made late still flushes before the studio document is written), and
// a flush whose owner went is not run.
#include "services/store/quit_flushes.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(QuitFlushes, RunByKindThenInTheOrderAddedAndOnlyWhileTheirOwnersLive) {
    std::vector<std::string> ran;
    auto library = std::make_unique<QObject>();
    auto firstPage = std::make_unique<QObject>();
    auto closedPage = std::make_unique<QObject>();
    auto laterPage = std::make_unique<QObject>();
    // Made in the studio's order: the library first, the pages later.
    quit_flushes::add(quit_flushes::Kind::studioLibrary, library.get(), [&] { ran.push_back("library"); });
    quit_flushes::add(quit_flushes::Kind::settingsWriter, firstPage.get(), [&] { ran.push_back("first page"); });
    quit_flushes::add(quit_flushes::Kind::settingsWriter, closedPage.get(), [&] { ran.push_back("closed page"); });
    quit_flushes::add(quit_flushes::Kind::settingsWriter, laterPage.get(), [&] { ran.push_back("later page"); });
    closedPage.reset();

    quit_flushes::runAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"first page", "later page", "library"}));

    // Owners that went since are forgotten.
    ran.clear();
    library.reset();
    firstPage.reset();
    laterPage.reset();
    quit_flushes::runAll();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
