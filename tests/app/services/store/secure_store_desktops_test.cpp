// The process-wide store layer on the desktops the studio meets, in two runs that share one home:
// first on a private session bus without any Secret Service (scripts/with-session-bus.sh), then
// on one with the keyring daemon (scripts/with-keyring.sh), whose collection is locked at the end.
//
// The outer test starts this same program twice, once under each script, each time running one
// phase below. The program's own main picks what runs: the outer test, or (when the shared root
// is given) the phase asked for.
#include "models/channel.h"
#include "screens/root/root_route.h"
#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/account/session.h"
#include "services/store/diagnostics.h"
#include "services/store/file_secure_backend.h"
#include "services/store/keychain_secure_backend.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/selected_secure_backend.h"
#include "support/qt_test_app.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr const char* kRootVariable = "FENNIX_SECRETS_TEST_ROOT";
const QString kStreamKey = QStringLiteral("live_9f2c-desktops-test-key");
const QString kFirstPin = QStringLiteral("2580");
const QString kSecondPin = QStringLiteral("135790");

// ---- inside a phase ----

// Points the studio's folders into the shared root before anything reads them.
QString enterSharedRoot() {
    const QString root = qEnvironmentVariable(kRootVariable);
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qtTestApp();
    PreferenceStore::usePath(root + "/config/fennix.conf");
    return root;
}

template <typename T>
T await(QFuture<T> future) {
    EXPECT_TRUE(waitFor(future, 90000));
    return future.result();
}

void await(QFuture<void> future) {
    ASSERT_TRUE(waitFor(future, 90000));
    future.waitForFinished();
}

// One start of the studio's account side: the store layer, the lock with its mark in the
// settings file, and the session, loaded as at start-up. A session without any Secret Service
// answers the keyring's question at once ("not on the bus"), so the long bounds cost nothing there.
struct Start {
    Start() {
        SelectedSecureBackend::Options options;
        options.keyringTimeoutMs = 30000;
        // The keyring that runs here answers, however loaded the machine: the bounds on its first
        // answer are the store's own options, set where only a hang reaches them.
        options.probeLimitMs = 60000;
        options.chooseDeadlineMs = 60000;
        store = std::make_unique<SecureStore>(std::make_unique<SelectedSecureBackend>(options));
        lock = std::make_unique<AppLock>(store.get(), nullptr, AppLock::RandomSource{}, &PinMarker::settings());
        session = std::make_unique<Session>(store.get());
        await(session->load());
        await(lock->load());
    }
    RootRoute route() const {
        RouteInputs in;
        in.sessionLoaded = session->loaded();
        in.lockLoaded = lock->loaded();
        in.introSeen = true;
        in.onboarded = session->onboarded();
        in.hasToken = session->token().has_value();
        in.hasManualChannel = session->manualChannel().has_value();
        in.hasPin = lock->hasPin();
        in.locked = lock->locked();
        in.hasSelectedChannel = session->selected().has_value();
        return chooseRoute(in);
    }
    SecureStoreResult read(const QString& key) { return await(store->read(key)); }

    std::unique_ptr<SecureStore> store;
    std::unique_ptr<AppLock> lock;
    std::unique_ptr<Session> session;
};

QStringList logSince(int line) {
    return Diagnostics::instance().lines().mid(line);
}

// The files under `root` (the secrets file aside) that hold `text`.
QStringList filesHolding(const QString& root, const QString& text, const QString& except) {
    QStringList holding;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == except) continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) holding << path;
    }
    return holding;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

TEST(SecureStoreDesktopPhase, WithoutKeyring) {
    const QString root = enterSharedRoot();
    const int logStart = int(Diagnostics::instance().lines().size());

    Start first;
    EXPECT_EQ(first.store->location(), SecureStoreLocation::privateFile);
    EXPECT_FALSE(first.session->error()) << first.session->error().value_or(QString()).toStdString();
    EXPECT_FALSE(first.lock->storeUnreadable());
    EXPECT_FALSE(first.lock->locked());
    EXPECT_EQ(logSince(logStart).filter("secure store: secrets are kept in a private file").size(), 1)
        << logSince(logStart).join('\n').toStdString();

    // The first run gets through to the studio with a manual destination.
    await(first.session->saveManual(Channel::makeManual("Own server", StreamTarget{"rtmp://127.0.0.1/live", kStreamKey})));
    EXPECT_EQ(first.route(), RootRoute::studio);

    const QString file = SelectedSecureBackend::defaultFolder() + "/secrets.json";
    EXPECT_EQ(modeOf(SelectedSecureBackend::defaultFolder()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(filesHolding(root, kStreamKey, QString()), QStringList{file});

    // A PIN set here moves with the rest; the settings file holds only the mark.
    await(first.lock->setPin(kFirstPin));
    PreferenceStore::instance().sync();
    const QString digest = first.read("lock_hash").value;
    const QString salt = first.read("lock_salt").value;
    ASSERT_FALSE(digest.isEmpty());
    EXPECT_EQ(filesHolding(root, digest, QString()), QStringList{file});
    EXPECT_EQ(filesHolding(root, salt, QString()), QStringList{file});
    EXPECT_TRUE(PinMarker::settings().isSet());

    Start second;
    EXPECT_TRUE(second.lock->locked());
    EXPECT_FALSE(second.lock->storeUnreadable());
    EXPECT_TRUE(await(second.lock->verify(kFirstPin)));
    EXPECT_EQ(second.route(), RootRoute::studio);
    EXPECT_EQ(second.session->selected()->target.streamKey, kStreamKey);
    PreferenceStore::instance().sync();
}

QDBusMessage lockDefaultCollection() {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
}

TEST(SecureStoreDesktopPhase, WithKeyring) {
    enterSharedRoot();
    FileSecureBackend file(SelectedSecureBackend::defaultFolder());
    SecureStoreResult fileRead;
    const QMap<QString, QString> before = file.contents(&fileRead).entries;
    ASSERT_TRUE(fileRead.ok) << fileRead.error.toStdString();
    ASSERT_TRUE(before.contains("manual_channel"));
    ASSERT_TRUE(before.contains("lock_hash"));
    int logStart = int(Diagnostics::instance().lines().size());

    // The first start with a keyring moves every entry into it and removes the file.
    Start moved;
    EXPECT_EQ(moved.store->location(), SecureStoreLocation::keyring);
    EXPECT_FALSE(file.exists());
    const QStringList movedLog = logSince(logStart);
    EXPECT_EQ(movedLog.filter(QStringLiteral("moved %1 secrets from the private file").arg(before.size())).size(), 1)
        << movedLog.join('\n').toStdString();
    KeychainSecureBackend keyring("fennix", KeychainSecureBackend::Options{30000, true});
    for (auto it = before.begin(); it != before.end(); ++it) {
        std::optional<SecureStoreResult> r;
        keyring.read(it.key(), [&](const SecureStoreResult& answer) { r = answer; });
        QDeadlineTimer deadline(30000);
        while (!r && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(r) << it.key().toStdString();
        EXPECT_EQ(r->answer(), SecureStoreAnswer::found) << it.key().toStdString();
        EXPECT_EQ(r->value, it.value()) << it.key().toStdString();
    }
    EXPECT_TRUE(moved.lock->locked());
    EXPECT_TRUE(await(moved.lock->verify(kFirstPin)));
    EXPECT_EQ(moved.session->selected()->target.streamKey, kStreamKey);
    EXPECT_EQ(moved.route(), RootRoute::studio);

    // A new PIN set with the keyring; the next start moves nothing again.
    await(moved.lock->setPin(kSecondPin));
    logStart = int(Diagnostics::instance().lines().size());
    Start again;
    EXPECT_EQ(again.store->location(), SecureStoreLocation::keyring);
    EXPECT_TRUE(logSince(logStart).filter("moved").isEmpty()) << logSince(logStart).join('\n').toStdString();
    EXPECT_FALSE(await(again.lock->verify(kFirstPin)));
    EXPECT_TRUE(await(again.lock->verify(kSecondPin)));
    EXPECT_EQ(again.session->selected()->target.streamKey, kStreamKey);

    // The collection is locked (its unlock prompt goes unanswered): the PIN stays enforced.
    const QDBusMessage locked = lockDefaultCollection();
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    Start lockedStart;
    EXPECT_EQ(lockedStart.store->location(), SecureStoreLocation::keyring);
    const SecureStoreResult digest = lockedStart.read("lock_hash");
    EXPECT_EQ(digest.answer(), SecureStoreAnswer::unavailable);
    EXPECT_EQ(digest.failure, SecureStoreFailure::locked) << digest.error.toStdString();
    EXPECT_TRUE(lockedStart.lock->hasPin());
    EXPECT_TRUE(lockedStart.lock->locked());
    EXPECT_TRUE(lockedStart.lock->storeUnreadable());
    EXPECT_EQ(lockedStart.route(), RootRoute::lock);
    // The account is not taken for signed out either.
    EXPECT_TRUE(lockedStart.session->error());
    // Removing the PIN cannot go through a locked collection: the mark stays.
    auto removal = lockedStart.lock->removePin();
    ASSERT_TRUE(waitFor(removal, 90000));
    EXPECT_THROW(removal.waitForFinished(), SecureStoreError);
    EXPECT_TRUE(PinMarker::settings().isSet());

    // Without the mark (the reset for a keyring lost for good) the studio opens without a PIN.
    PinMarker::settings().set(false);
    Start unmarked;
    EXPECT_FALSE(unmarked.lock->locked());
    EXPECT_FALSE(unmarked.lock->storeUnreadable());
    EXPECT_NE(unmarked.route(), RootRoute::lock);
    PinMarker::settings().set(true);

    // A private file left by a start without the keyring cannot move into a locked collection: it
    // stays, and stays in use.
    file.write("selected_channel", "-1", [](const SecureStoreResult& r) { ASSERT_TRUE(r.ok); });
    logStart = int(Diagnostics::instance().lines().size());
    Start blocked;
    EXPECT_EQ(blocked.store->location(), SecureStoreLocation::privateFile);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(blocked.read("selected_channel").value, "-1");
    EXPECT_EQ(logSince(logStart).filter("failed").size(), 1) << logSince(logStart).join('\n').toStdString();
    PreferenceStore::instance().sync();
}

// ---- the outer test ----

QString runPhase(const QString& script, const QString& phase, const QString& root, int* exitCode) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRootVariable, root);
    // No display: the keyring's unlock prompt cannot be shown, as when nobody answers it.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(qEnvironmentVariable("FENNIX_SOURCE_DIR") + "/scripts/" + script,
                {QCoreApplication::applicationFilePath(), "--gtest_filter=SecureStoreDesktopPhase." + phase});
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        *exitCode = -1;
    } else {
        *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    return QString::fromUtf8(child.readAll());
}

TEST(SecureStoreDesktopsTest, NoKeyringThenKeyringThenLockedCollection) {
    qtTestApp();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());

    int exitCode = 0;
    QString output = runPhase("with-session-bus.sh", "WithoutKeyring", root.path(), &exitCode);
    ASSERT_EQ(exitCode, 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    output = runPhase("with-keyring.sh", "WithKeyring", root.path(), &exitCode);
    ASSERT_EQ(exitCode, 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace

// The outer test alone, unless the program was started as a phase: then only phases, the one
// its filter names.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const bool phase = !qEnvironmentVariableIsEmpty(kRootVariable);
    const std::string filter = GTEST_FLAG_GET(filter);
    const std::string suite = phase ? "SecureStoreDesktopPhase." : "SecureStoreDesktopsTest.";
    if (filter.rfind(suite, 0) != 0) GTEST_FLAG_SET(filter, suite + "*");
    return RUN_ALL_TESTS();
}
