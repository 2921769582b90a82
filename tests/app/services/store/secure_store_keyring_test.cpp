// Runs inside scripts/with-keyring.sh: a private D-Bus session with an unlocked gnome-keyring.
#include "services/store/secure_store.h"

#include "services/store/keychain_secure_backend.h"
#include "support/qt_test_app.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <optional>
#include <signal.h>

namespace {

// Waits up to 30 s for the store's answer. On a timeout the expectation fails and a default result
// comes back, because result() on an unfinished future would block the test for good.
SecureStoreResult run(const QFuture<SecureStoreResult>& future) {
    EXPECT_TRUE(waitFor(future, 30000));
    return future.isFinished() ? future.result() : SecureStoreResult{};
}

TEST(SecureStoreKeyringTest, WriteReadRemoveAgainstTheDesktopKeyring) {
    qtTestApp();
    SecureStore store(std::make_unique<KeychainSecureBackend>("fennix-test"));
    int changes = 0;
    QObject::connect(&store, &SecureStore::changed, [&] { ++changes; });
    // A fresh UUID in the key keeps entries left by an earlier run out of the way, so the first
    // read must find nothing.
    const QString key = "destination_stream_key/" + QUuid::createUuid().toString(QUuid::WithoutBraces);

    SecureStoreResult r = run(store.read(key));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.found);

    // The middle dot and the ü are outside ASCII, so this also checks that the text encoding
    // survives the round trip.
    r = run(store.write(key, QString::fromUtf8("live_abc-123 · ü")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    r = run(store.read(key));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.value, QString::fromUtf8("live_abc-123 · ü"));

    // Writing to a key that exists replaces its value: the next read gives "second".
    r = run(store.write(key, "second"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(run(store.read(key)).value, "second");

    r = run(store.remove(key));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    r = run(store.read(key));
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.found);

    // Removing what is not there is not an error.
    EXPECT_TRUE(run(store.remove(key)).ok);
    // Two writes and two removals make 4: the removal that found nothing still signals a change,
    // while reads signal none.
    EXPECT_EQ(changes, 4);
}

// What the keyring daemon holds under `key` of `service` as the store writes it, asked with calls
// that block without running the event loop (so nothing of this process's own goes on meanwhile);
// none when it holds nothing.
std::optional<QString> keyringHolds(const QString& service, const QString& key) {
    using StringMap = QMap<QString, QString>;
    // QtDBus can only marshal the string map once its type is registered; doing so again on each
    // call is harmless.
    qDBusRegisterMetaType<StringMap>();
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const QString path = QStringLiteral("/org/freedesktop/secrets");
    const QString api = QStringLiteral("org.freedesktop.Secret.Service");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage open = QDBusMessage::createMethodCall(name, path, api, QStringLiteral("OpenSession"));
    // A "plain" session passes secrets unencrypted, so the bytes read below are the stored value
    // itself.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open, QDBus::Block, 20000);
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return std::nullopt;
    // The reply holds the algorithm's output first and the session's path second, hence the size
    // check above and index 1 here.
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusMessage search = QDBusMessage::createMethodCall(name, path, api, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(StringMap{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                            {QStringLiteral("server"), service},
                                            {QStringLiteral("user"), key}});
    const QDBusMessage found = bus.call(search, QDBus::Block, 20000);
    EXPECT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) return std::nullopt;
    // SearchItems answers with unlocked items first and locked ones second. Only the first list is
    // read, so an entry in a locked collection counts as not held.
    const QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    if (items.isEmpty()) return std::nullopt;
    // A second item under the same attributes would mean that a write had added an entry instead
    // of replacing the old one.
    EXPECT_EQ(items.size(), 1) << key.toStdString();
    QDBusMessage get = QDBusMessage::createMethodCall(name, items.first().path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                                      QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    const QDBusMessage secret = bus.call(get, QDBus::Block, 20000);
    EXPECT_EQ(secret.type(), QDBusMessage::ReplyMessage) << secret.errorMessage().toStdString();
    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty()) return std::nullopt;
    const QDBusArgument structure = secret.arguments().at(0).value<QDBusArgument>();
    QDBusObjectPath from;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    structure.beginStructure();
    // The fields must be taken in the order the Secret Service defines for a secret: session,
    // parameters, value, content type.
    structure >> from >> parameters >> value >> contentType;
    structure.endStructure();
    bus.call(QDBusMessage::createMethodCall(name, session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                                            QStringLiteral("Close")),
             QDBus::Block, 20000);
    return QString::fromUtf8(value);
}

// The keyring daemon paused (as one whose collection waits on its unlock prompt), continued by
// its end at the latest.
class PausedKeyring {
public:
    PausedKeyring() {
        // The bus itself answers this question, not the keyring daemon. The pid is kept only if
        // SIGSTOP was delivered, so paused() tells whether the pause took hold.
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        if (pid.isValid() && ::kill(pid_t(pid.value()), SIGSTOP) == 0) pid_ = pid_t(pid.value());
    }
    // Covers a test that leaves early on a failed assertion; a daemon left stopped would hang
    // whatever uses the keyring next.
    ~PausedKeyring() { resume(); }
    PausedKeyring(const PausedKeyring&) = delete;
    PausedKeyring& operator=(const PausedKeyring&) = delete;
    bool paused() const { return pid_ > 0; }
    void resume() {
        // The check matters: kill() with pid 0 signals the caller's whole process group. Clearing
        // the pid makes repeated calls harmless, as the timer, the test and the destructor may
        // each call this.
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// Two changes asked just before the studio closes, the second queued behind the first (the
// keyring's jobs run one at a time): the quit step returns once the daemon holds both, with the
// daemon answering at once, or only after a pause.
TEST(SecureStoreKeyringTest, ChangesAskedJustBeforeTheQuitAreInTheKeyringWhenItEnds) {
    qtTestApp();
    KeychainSecureBackend::Options options;
    options.secretService = true;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString first = "destination_stream_key/" + id;
    const QString second = "lock_hash/" + id;
    for (const bool paused : {false, true}) {
        const std::string what = paused ? "the daemon paused for a moment" : "the daemon answering at once";
        // Both rounds write to the same two keys, so each needs its own values; otherwise entries
        // left by the first round could satisfy the checks of the second.
        const QString key = paused ? QStringLiteral("live_after-a-pause") : QStringLiteral("live_at-once");
        const QString digest = paused ? QStringLiteral("digest-after-a-pause") : QStringLiteral("digest-at-once");
        SecureStore store(std::make_unique<KeychainSecureBackend>(QStringLiteral("fennix-test"), options));
        // Declared after the store so that it is destroyed first: the daemon runs again before the
        // store is torn down.
        std::optional<PausedKeyring> pause;
        if (paused) {
            pause.emplace();
            ASSERT_TRUE(pause->paused()) << "the keyring daemon could not be paused";
            // The timer fires only while this thread processes events, so the daemon continues
            // during the quit step only if finishAtQuit keeps events running as it waits.
            QTimer::singleShot(500, &store, [&pause] { pause->resume(); });
        }
        // The returned futures are dropped on purpose, since nothing waits for these writes before
        // the quit step does.
        store.write(first, key);
        store.write(second, digest);

        EXPECT_EQ(store.finishAtQuit(QDeadlineTimer(60000)), QStringList()) << what;

        // The calls below block without running events, so the timer could no longer end a pause
        // that is still on and they would run into their 20 s limits.
        if (pause) pause->resume();
        EXPECT_EQ(keyringHolds(QStringLiteral("fennix-test"), first), key) << what;
        EXPECT_EQ(keyringHolds(QStringLiteral("fennix-test"), second), digest) << what;
    }
    // The keys are unique to this run, so without this removal each run would leave two more
    // entries in the keyring.
    SecureStore cleanup(std::make_unique<KeychainSecureBackend>(QStringLiteral("fennix-test"), options));
    EXPECT_TRUE(run(cleanup.remove(first)).ok);
    EXPECT_TRUE(run(cleanup.remove(second)).ok);
}

}  // namespace
