#include "services/engine/engine_platform.h"

#include "services/store/diagnostics.h"
#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Without a session bus (as on a machine with no desktop) keeping the screen awake fails: the
// failure is logged and nothing else happens.
TEST(EnginePlatform, AScreenSaverThatCannotBeReachedIsLoggedNotFatal) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qtTestApp();
    EnginePlatform& platform = EnginePlatform::system();
    const auto failures = [] {
        return Diagnostics::instance().lines().filter("engine: keeping the screen awake failed").size();
    };
    platform.keepScreenAwake(true);
    QDeadlineTimer deadline(5000);
    while (failures() == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(failures(), 1);
    platform.keepScreenAwake(true);  // the same wish again asks nothing
    platform.keepScreenAwake(false);
    drainEvents();
    EXPECT_EQ(failures(), 1);
}

TEST(EnginePlatform, OnlyAReportedDisconnectionCountsAsOffline) {
    using R = QNetworkInformation::Reachability;
    const struct {
        std::optional<R> reachability;
        bool online;
    } cases[] = {
        {std::nullopt, true},  // no reachability backend on this machine
        {R::Unknown, true},    {R::Disconnected, false}, {R::Local, true},
        {R::Site, true},       {R::Online, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countsAsOnline(c.reachability), c.online)
            << (c.reachability ? int(*c.reachability) : -1);
}

TEST(EnginePlatform, TheDesktopAnswersWhatItsBackendReports) {
    qtTestApp();
    // A machine here may or may not run a network manager; the answer follows whichever it has.
    EnginePlatform& platform = EnginePlatform::system();
    QNetworkInformation* info = QNetworkInformation::instance();
    EXPECT_EQ(platform.online(), countsAsOnline(info ? std::optional(info->reachability()) : std::nullopt));
}

TEST(EnginePlatform, TheSupportFolderExistsOnceAsked) {
    qtTestApp();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString folder = EnginePlatform::system().appSupportDir();
    EXPECT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(folder.startsWith(home.path()));
    EXPECT_FALSE(EnginePlatform::system().documentsDir().isEmpty());
}

}  // namespace
