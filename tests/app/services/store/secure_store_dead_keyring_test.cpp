// The studio's first start on a session bus that lists a Secret Service which cannot serve: its
// service file names a program that exits at once, or one that never answers. Each case runs in
// a process of its own under scripts/with-session-bus.sh (a private bus and home), through the
// start-up's own stores and root page: the first run reaches the intro, no lock is shown, and the
// stream key the operator saves lands in the owner-only file.
#include "models/channel.h"
#include "screens/root/root_page.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/secure_store.h"
#include "services/store/selected_secure_backend.h"
#include "services/store/settings.h"
#include "support/bus_phases.h"
#include "support/listed_secret_service.h"
#include "support/qt_test_app.h"
#include "ui/shell/startup.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr const char* kPhaseVariable = "FENNIX_DEAD_KEYRING_PHASE";
const QString kStreamKey = QStringLiteral("live_4e1d-dead-keyring-key");

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The files under `root` that hold `text`, by their canonical paths.
QStringList filesHolding(const QString& root, const QString& text) {
    QStringList holding;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) holding << QFileInfo(path).canonicalFilePath();
    }
    return holding;
}

// One first start, as the program makes it: the stores over the process-wide secure store,
// loaded together, and the root page over them.
void firstStartReachesTheIntroAndKeepsTheKeyInTheFile() {
    const int logStart = int(Diagnostics::instance().lines().size());
    QElapsedTimer started;
    started.start();
    const AppObjects stores = makeStores();
    const QFuture<QStringList> loaded = loadAllStores(storeLoads(stores), Clock::system());
    AppServices services = makeServices(stores, nullptr);
    RootPage root(services, [](RootRoute, AppServices&) { return new QWidget; });
    // The first run's first page is the intro, well before a store load would be given up.
    EXPECT_TRUE(pumpUntil([&] { return root.route() == RootRoute::intro; }, 10000))
        << "after " << started.elapsed() << " ms the page is " << routeName(root.route()).toStdString() << "\n"
        << Diagnostics::instance().lines().mid(logStart).join('\n').toStdString();
    ASSERT_TRUE(waitFor(loaded, 30000));
    EXPECT_TRUE(loaded.result().isEmpty()) << loaded.result().join(", ").toStdString();

    EXPECT_EQ(SecureStore::instance().location(), SecureStoreLocation::privateFile);
    EXPECT_FALSE(stores.lock->hasPin());
    EXPECT_FALSE(stores.lock->locked());
    EXPECT_FALSE(stores.lock->storeUnreadable());
    EXPECT_FALSE(stores.session->error()) << stores.session->error().value_or(QString()).toStdString();
    const QStringList log = Diagnostics::instance().lines().mid(logStart);
    EXPECT_EQ(log.filter("secure store: secrets are kept in a private file").size(), 1) << log.join('\n').toStdString();

    // Past the intro the operator enters a manual destination; the lock never shows.
    stores.settings->update([](AppSettings& s) { s.introSeen = true; });
    EXPECT_EQ(root.route(), RootRoute::welcome);
    QFuture<void> saved =
        stores.session->saveManual(Channel::makeManual("Own server", StreamTarget{"rtmp://127.0.0.1/live", kStreamKey}));
    ASSERT_TRUE(waitFor(saved, 10000));
    EXPECT_NO_THROW(saved.waitForFinished());
    EXPECT_NE(root.route(), RootRoute::lock);
    EXPECT_EQ(root.route(), RootRoute::studio);

    const QString file = SelectedSecureBackend::defaultFolder() + "/secrets.json";
    EXPECT_EQ(modeOf(SelectedSecureBackend::defaultFolder()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(filesHolding(QDir::homePath() + "/..", kStreamKey), QStringList{QFileInfo(file).canonicalFilePath()});
}

TEST(DeadKeyringPhase, ServiceProgramExits) {
    listSecretService(QStringLiteral("/bin/false"));
    firstStartReachesTheIntroAndKeepsTheKeyInTheFile();
}

TEST(DeadKeyringPhase, ServiceProgramHangs) {
    const HangingSecretService keyring;
    firstStartReachesTheIntroAndKeepsTheKeyInTheFile();
}

// ---- the outer test ----

TEST(DeadKeyringTest, AListedSecretServiceThatCannotServeLeavesTheFirstRunOpen) {
    runBusPhases(kPhaseVariable, "with-session-bus.sh", "DeadKeyringPhase", {"ServiceProgramExits", "ServiceProgramHangs"}, 120000);
}

}  // namespace

int main(int argc, char** argv) { return busPhasesMain(argc, argv, kPhaseVariable, "DeadKeyringPhase", "DeadKeyringTest"); }
