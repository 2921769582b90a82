// A start that races the keyring daemon: the PIN was set while the keyring ran; at this start the
// keyring is gone and comes back only once the start has settled on the owner-only file, so the
// lock page says the PIN could not be read. Once the keyring answers, the lock
// page's "Try again" (one case) or the store's own question in the background (the other) moves
// the file's secrets into it, and the PIN opens the lock. Each case runs in a process of its own
// under scripts/with-session-bus.sh (a private bus and home), with the real gnome-keyring-daemon.
#include "models/channel.h"
#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/keychain_secure_backend.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/selected_secure_backend.h"
#include "support/bus_phases.h"
#include "support/qt_test_app.h"
#include "ui/shell/startup.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

constexpr const char* kPhaseVariable = "FENNIX_LATE_KEYRING_PHASE";
const QString kPin = QStringLiteral("2468");
const QString kStreamKey = QStringLiteral("live_7c2a-late-keyring-key");
// The daemon unlocks its collection with this, as scripts/with-keyring.sh does.
const QString kStartKeyring = QStringLiteral(
    "printf fennix-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null");

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool keyringOnTheBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

// Sets the PIN in the keyring that runs now (a process of its own, so that the studio's start
// below talks to no keyring before the one that comes back).
void setThePin() {
    KeychainSecureBackend::Options options;
    options.secretService = true;
    SecureStore keyring(std::make_unique<KeychainSecureBackend>(QStringLiteral("fennix"), options));
    AppLock lock(&keyring, nullptr, {}, &PinMarker::settings());
    QFuture<void> set = lock.setPin(kPin);
    ASSERT_TRUE(waitFor(set, 20000));
    ASSERT_NO_THROW(set.waitForFinished());
    PreferenceStore::instance().sync();
}

// The PIN set while the keyring runs; then the keyring stops.
void setThePinThenLoseTheKeyring() {
    ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kStartKeyring}), 0);
    ASSERT_TRUE(pumpUntil(keyringOnTheBus, 10000));
    QProcess setter;
    setter.setProcessChannelMode(QProcess::MergedChannels);
    setter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LateKeyringPhase.SetsThePin")});
    ASSERT_TRUE(setter.waitForFinished(60000));
    ASSERT_EQ(setter.exitCode(), 0) << setter.readAll().toStdString();
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    ASSERT_TRUE(pid.isValid());
    ASSERT_EQ(::kill(pid_t(pid.value()), SIGTERM), 0);
    ASSERT_TRUE(pumpUntil([] { return !keyringOnTheBus(); }, 10000));
}

// The keyring comes back after the start chose the file, however long that start took.
void bringTheKeyringBack() {
    ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kStartKeyring}), 0);
    ASSERT_TRUE(pumpUntil(keyringOnTheBus, 10000));
}

// The start, through the program's own stores: the file is chosen and the lock cannot read the PIN.
// A manual destination saved meanwhile lands in the file.
AppObjects startWithoutTheKeyring() {
    const AppObjects stores = makeStores();
    const QFuture<QStringList> loaded = loadAllStores(storeLoads(stores), Clock::system());
    EXPECT_TRUE(waitFor(loaded, 30000));
    EXPECT_EQ(SecureStore::instance().location(), SecureStoreLocation::privateFile);
    EXPECT_TRUE(stores.lock->locked());
    EXPECT_TRUE(stores.lock->storeUnreadable());
    EXPECT_FALSE(stores.lock->lockDataDamaged());
    QFuture<void> saved =
        stores.session->saveManual(Channel::makeManual("Own server", StreamTarget{"rtmp://127.0.0.1/live", kStreamKey}));
    EXPECT_TRUE(waitFor(saved, 10000));
    EXPECT_TRUE(QFile::exists(SelectedSecureBackend::defaultFolder() + "/secrets.json"));
    return stores;
}

// The keyring holds the secrets, the file's among them, and the PIN opens the lock.
void thePinOpensTheLockFromTheKeyring(const AppObjects& stores) {
    EXPECT_EQ(SecureStore::instance().location(), SecureStoreLocation::keyring)
        << Diagnostics::instance().lines().filter("secure store").join('\n').toStdString();
    EXPECT_FALSE(stores.lock->storeUnreadable()) << stores.lock->storeError().value_or(QString()).toStdString();
    EXPECT_TRUE(stores.lock->locked());
    QFuture<bool> opened = stores.lock->verify(kPin);
    ASSERT_TRUE(waitFor(opened, 20000));
    EXPECT_TRUE(opened.result());
    EXPECT_FALSE(stores.lock->locked());

    QFuture<SecureStoreResult> manual = SecureStore::instance().read(QString::fromLatin1(Session::kManualChannelKey));
    ASSERT_TRUE(waitFor(manual, 20000));
    EXPECT_TRUE(manual.result().found);
    EXPECT_TRUE(manual.result().value.contains(kStreamKey));
    EXPECT_FALSE(QFile::exists(SelectedSecureBackend::defaultFolder() + "/secrets.json"));
    ASSERT_TRUE(stores.session->manualChannel().has_value());
    EXPECT_EQ(stores.session->manualChannel()->target.streamKey, kStreamKey);
}

// Run by the two cases below, in a process of its own.
TEST(LateKeyringPhase, SetsThePin) { setThePin(); }

TEST(LateKeyringPhase, TryAgain) {
    setThePinThenLoseTheKeyring();
    const AppObjects stores = startWithoutTheKeyring();
    bringTheKeyringBack();
    // The lock page's "Try again".
    ASSERT_TRUE(waitFor(stores.lock->load(), 30000));
    thePinOpensTheLockFromTheKeyring(stores);
}

TEST(LateKeyringPhase, InTheBackground) {
    setThePinThenLoseTheKeyring();
    const AppObjects stores = startWithoutTheKeyring();
    bringTheKeyringBack();
    // Nobody presses anything: the store asks the keyring again by itself.
    EXPECT_TRUE(pumpUntil([&] { return !stores.lock->storeUnreadable(); }, 60000))
        << Diagnostics::instance().lines().join('\n').toStdString();
    thePinOpensTheLockFromTheKeyring(stores);
}

// ---- the outer test ----

TEST(LateKeyringTest, AKeyringThatAnswersLateOpensTheLockWithThePin) {
    runBusPhases(kPhaseVariable, "with-session-bus.sh", "LateKeyringPhase", {"TryAgain", "InTheBackground"}, 150000);
}

}  // namespace

int main(int argc, char** argv) { return busPhasesMain(argc, argv, kPhaseVariable, "LateKeyringPhase", "LateKeyringTest"); }
