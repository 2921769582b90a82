// The secure store with no keyring service on the session bus.
#include "services/store/secure_store.h"

#include "services/store/keychain_secure_backend.h"
#include "support/qt_test_app.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SecureStoreNoKeyringTest, EveryRequestFailsClearlyAndNothingIsWrittenInTheClear) {
    // A session bus address that leads nowhere, and a private home to look for stray files in.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The environment is set before the application and the store exist, so that both start with
    // these values. Both XDG folders lie inside the home, where the scan at the end reaches them.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qunsetenv("DISPLAY");
    qtTestApp();

    // The keychain backend is used directly, without SelectedSecureBackend, so no private file can
    // take over when the keyring is missing.
    SecureStore store(std::make_unique<KeychainSecureBackend>("fennix-test"));
    int changes = 0;
    QObject::connect(&store, &SecureStore::changed, [&] { ++changes; });

    const QFuture<SecureStoreResult> write = store.write("token", "very-secret-token");
    // Asserted, because result() on an unfinished future would block the test.
    ASSERT_TRUE(waitFor(write, 60000));
    EXPECT_FALSE(write.result().ok);
    EXPECT_FALSE(write.result().error.isEmpty());
    EXPECT_FALSE(write.result().error.contains("very-secret-token"));
    EXPECT_TRUE(write.result().error.contains("secure credential store")) << write.result().error.toStdString();

    const QFuture<SecureStoreResult> read = store.read("token");
    ASSERT_TRUE(waitFor(read, 60000));
    // A missing entry would answer ok with found false; ok must be false here, so that an
    // unreachable keyring is not taken for an absent token.
    EXPECT_FALSE(read.result().ok);
    EXPECT_FALSE(read.result().found);
    EXPECT_EQ(changes, 0);

    // Without QDir::Hidden the scan would pass over dot-files.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("very-secret-token")) << f.fileName().toStdString();
    }
}

}  // namespace
