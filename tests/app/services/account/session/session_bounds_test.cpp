// What the panel sends never makes the private secrets file unreadable: a refresh answered with a
// 5 MiB channel name stores nothing of it, and the next start reads the account and opens the
// lock with the PIN.
#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/account/session.h"
#include "services/store/file_secure_backend.h"
#include "services/store/secure_store.h"
#include "support/fake_panel_server.h"
#include "support/qt_test_app.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

template <typename T>
void finish(QFuture<T> future) {
    ASSERT_TRUE(waitFor(future, 15000));
    try {
        future.waitForFinished();
    } catch (...) {
    }
}

QByteArray account(const QString& channelName) {
    return QStringLiteral(R"({"token":"tok-1","user":{"id":5,"name":"Ann"},"channels":[{"id":11,"name":"%1"}]})")
        .arg(channelName)
        .toUtf8();
}

TEST(SessionBoundsTest, AFiveMiBChannelNameNeverReachesTheSecretsFile) {
    qtTestApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("data"));
    FakePanelServer panel;
    MemoryPinMarker marker;
    {
        SecureStore store(std::make_unique<FileSecureBackend>(folder));
        AppLock lock(&store, nullptr, {}, &marker);
        finish(lock.load());
        finish(lock.setPin(QStringLiteral("4821")));
        Session session(&store);
        finish(session.load());
        panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, account(QStringLiteral("Main"))); });
        finish(session.signIn(panel.base(), std::nullopt, QStringLiteral("ann"), QStringLiteral("pw")));
        ASSERT_EQ(session.channels().size(), 1);

        // The start-up refresh gets a channel whose name is 5 MiB long.
        panel.setHandler([](const FakeRequest&) {
            return FakeResponse::json(200, account(QString(5 * 1024 * 1024, QLatin1Char('n'))));
        });
        const QFuture<bool> refreshed = session.refresh();
        ASSERT_TRUE(waitFor(refreshed, 15000));
        bool ok = true;
        try {
            ok = refreshed.result();
        } catch (...) {
            ok = false;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(session.channels().first().name, QStringLiteral("Main"));
    }
    QFile file(folder + QStringLiteral("/secrets.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_LT(file.size(), 64 * 1024);
    file.close();

    // The next start: the account is read back and the PIN opens the lock.
    SecureStore store(std::make_unique<FileSecureBackend>(folder));
    Session session(&store);
    finish(session.load());
    EXPECT_FALSE(session.error().has_value()) << session.error().value_or(QString()).toStdString();
    ASSERT_EQ(session.channels().size(), 1);
    EXPECT_EQ(session.channels().first().name, QStringLiteral("Main"));
    AppLock lock(&store, nullptr, {}, &marker);
    finish(lock.load());
    EXPECT_FALSE(lock.storeUnreadable());
    EXPECT_TRUE(lock.hasPin());
    EXPECT_TRUE(lock.locked());
    const QFuture<bool> verified = lock.verify(QStringLiteral("4821"));
    ASSERT_TRUE(waitFor(verified, 15000));
    EXPECT_TRUE(verified.result());
    EXPECT_FALSE(lock.locked());
}

}  // namespace
