// The lock page while "Try again" asks a keyring that does not answer: on a private bus (under
// scripts/with-session-bus.sh) a Secret Service is listed whose program never takes its name, so
// every question to it lasts until its time limit. Meanwhile the page says it is checking, the
// button waits, and the interface keeps running; then the page says again why the PIN could not
// be read and the button comes back.
#include "screens/account/lock_screen.h"
#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/store/secure_store.h"
#include "services/store/selected_secure_backend.h"
#include "support/listed_secret_service.h"
#include "support/manual_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(LockKeyringWait, TryAgainShowsTheCheckWhileTheKeyringDoesNotAnswer) {
    const HangingSecretService keyring;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    SelectedSecureBackend::Options options;
    options.folder = home.filePath(QStringLiteral("secrets"));
    SecureStore store(std::make_unique<SelectedSecureBackend>(options));
    // A PIN was set at an earlier start, while the keyring answered.
    MemoryPinMarker marker;
    marker.set(true);
    ManualClock clock;
    AppLock lock(&store, &clock, {}, &marker);
    const QFuture<void> loaded = lock.load();
    ASSERT_TRUE(pumpUntil([&] { return lock.loaded(); }, 30000));
    ASSERT_EQ(store.location(), SecureStoreLocation::privateFile);
    ASSERT_TRUE(lock.storeUnreadable());

    LockScreen screen(lock, clock);
    screen.resize(900, 760);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    auto* retry = screen.findChild<QPushButton*>(QStringLiteral("lock-retry"));
    auto* message = screen.findChild<QLabel*>(QStringLiteral("lock-message"));
    ASSERT_TRUE(retry && message);
    const QString unreadable = QStringLiteral("The saved PIN could not be read from this computer's keyring.");
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_EQ(message->text(), unreadable);

    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_TRUE(lock.loading());
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_EQ(message->text(), QStringLiteral("Checking this computer's keyring…"));
    EXPECT_EQ(screen.messageText(), message->text());
    // The question runs off the interface's thread: events are handled while it waits.
    bool handledWhileChecking = false;
    QTimer::singleShot(0, &screen, [&] { handledWhileChecking = lock.loading(); });

    // The keyring never answers: the page says why again, and the button is back.
    ASSERT_TRUE(pumpUntil([&] { return !lock.loading(); }, 30000));
    EXPECT_TRUE(handledWhileChecking);
    EXPECT_TRUE(lock.storeUnreadable());
    EXPECT_EQ(store.location(), SecureStoreLocation::privateFile);
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_EQ(message->text(), unreadable);
}

}  // namespace
