// Runs inside scripts/with-keyring.sh: a private D-Bus session with an unlocked gnome-keyring.
#include "services/store/secure_store.h"

#include "services/store/keychain_secure_backend.h"
#include "support/qt_test_app.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace {

SecureStoreResult run(const QFuture<SecureStoreResult>& future) {
    EXPECT_TRUE(waitFor(future, 30000));
    return future.isFinished() ? future.result() : SecureStoreResult{};
}

TEST(SecureStoreKeyringTest, WriteReadRemoveAgainstTheDesktopKeyring) {
    qtTestApp();
    SecureStore store(std::make_unique<KeychainSecureBackend>("fennix-test"));
    int changes = 0;
    QObject::connect(&store, &SecureStore::changed, [&] { ++changes; });
    const QString key = "destination_stream_key/" + QUuid::createUuid().toString(QUuid::WithoutBraces);

    SecureStoreResult r = run(store.read(key));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.found);

    r = run(store.write(key, QString::fromUtf8("live_abc-123 · ü")));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    r = run(store.read(key));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.value, QString::fromUtf8("live_abc-123 · ü"));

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
    EXPECT_EQ(changes, 4);
}

}  // namespace
