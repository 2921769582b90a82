#include "services/account/app_lock.h"

#include "app/services/account/session/failing_secure_backend.h"
#include "app/services/change_counter.h"
#include "services/account/session.h"
#include "services/store/secure_store.h"
#include "support/manual_clock.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace {

// SHA-256 of `text` as lowercase hex, computed with OpenSSL independently of the code under test.
QString opensslSha256Hex(const QByteArray& text) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()), out);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

template <typename T>
T resultOf(QFuture<T> future) {
    EXPECT_TRUE(waitFor(future));
    return future.result();
}

void finish(QFuture<void> future) {
    ASSERT_TRUE(waitFor(future));
    future.waitForFinished();
}

class AppLockTest : public ::testing::Test {
protected:
    AppLockTest() : store(std::make_unique<FailingSecureBackend>(state, refused)) {}

    // A random source that hands out 0, 1, 2, ... and carries on where it stopped.
    AppLock::RandomSource counting() {
        return [this](int count) {
            QByteArray bytes;
            for (int i = 0; i < count; ++i) bytes.append(char(nextByte++));
            return bytes;
        };
    }
    std::unique_ptr<AppLock> makeLock() { return std::make_unique<AppLock>(&store, &clock, counting()); }
    // A lock loaded from the current entries, as at a new start.
    std::unique_ptr<AppLock> started() {
        auto lock = makeLock();
        finish(lock->load());
        return lock;
    }

    std::shared_ptr<MemorySecureBackend::State> state = std::make_shared<MemorySecureBackend::State>();
    std::shared_ptr<FailingSecureBackend::Failures> refused = std::make_shared<FailingSecureBackend::Failures>();
    SecureStore store;
    ManualClock clock;
    int nextByte = 0;
};

TEST_F(AppLockTest, SetPinStoresBase64UrlSaltAndSaltedDigest) {
    nextByte = 0xF0;  // bytes F0..FF exercise the URL-safe alphabet
    auto lock = started();
    finish(lock->setPin(QStringLiteral("4821")));

    QByteArray saltBytes;
    for (int b = 0xF0; b <= 0xFF; ++b) saltBytes.append(char(b));
    const QString salt = QString::fromLatin1(saltBytes.toBase64(QByteArray::Base64UrlEncoding));
    EXPECT_EQ(salt, QStringLiteral("8PHy8_T19vf4-fr7_P3-_w=="));
    EXPECT_EQ(state->entries.value("lock_salt"), salt);
    EXPECT_EQ(state->entries.value("lock_hash"), opensslSha256Hex((salt + ":4821").toUtf8()));
    EXPECT_EQ(state->entries.value("lock_prompted"), QStringLiteral("1"));
    EXPECT_TRUE(lock->hasPin());
    EXPECT_FALSE(lock->locked());
    EXPECT_TRUE(lock->prompted());
}

TEST_F(AppLockTest, DigestWithoutSaltIsCheckedAgainstColonAndPin) {
    state->entries.insert("lock_hash", opensslSha256Hex(":1234"));
    auto lock = started();
    EXPECT_TRUE(lock->locked());
    EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("4321"))));
    EXPECT_EQ(lock->failures(), 1);
    EXPECT_TRUE(resultOf(lock->verify(QStringLiteral("1234"))));
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(lock->failures(), 0);
}

TEST_F(AppLockTest, VerifyWithoutDigestIsFalseAndCounts) {
    auto lock = started();
    ChangeCounter changes(lock.get(), &AppLock::changed);
    EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("1234"))));
    EXPECT_EQ(lock->failures(), 1);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(AppLockTest, RemovePinLeavesOnlyThePromptedMark) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1234")));
    EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("0000"))));  // leaves a failure count behind
    finish(lock->removePin());
    EXPECT_EQ(state->entries.keys(), QStringList{QStringLiteral("lock_prompted")});
    EXPECT_FALSE(lock->hasPin());
    EXPECT_FALSE(lock->locked());
    EXPECT_TRUE(lock->prompted());
}

TEST_F(AppLockTest, SamePinTwiceGivesTwoSaltsThatBothVerify) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("2468")));
    const auto first = state->entries;
    finish(lock->setPin(QStringLiteral("2468")));
    const auto second = state->entries;
    EXPECT_NE(first.value("lock_salt"), second.value("lock_salt"));
    EXPECT_NE(first.value("lock_hash"), second.value("lock_hash"));
    for (const auto& entries : {first, second}) {
        state->entries = entries;
        auto restarted = started();
        EXPECT_TRUE(restarted->locked());
        EXPECT_TRUE(resultOf(restarted->verify(QStringLiteral("2468"))));
    }
}

TEST_F(AppLockTest, LoadRoutesByStoredDigestAndMark) {
    struct Case {
        QMap<QString, QString> entries;
        bool hasPin, locked, prompted;
    } cases[] = {
        {{}, false, false, false},
        {{{"lock_prompted", "1"}}, false, false, true},
        {{{"lock_prompted", "yes"}}, false, false, false},
        {{{"lock_hash", "ab"}, {"lock_prompted", "1"}}, true, true, true},
    };
    for (const auto& c : cases) {
        state->entries = c.entries;
        auto lock = started();
        EXPECT_TRUE(lock->loaded());
        EXPECT_EQ(lock->hasPin(), c.hasPin);
        EXPECT_EQ(lock->locked(), c.locked);
        EXPECT_EQ(lock->prompted(), c.prompted);
        EXPECT_FALSE(lock->storeUnreadable());
    }
}

TEST_F(AppLockTest, UnreadableStoreKeepsTheStudioLockedUntilALoadSucceeds) {
    state->unavailable = true;
    auto lock = makeLock();
    ChangeCounter changes(lock.get(), &AppLock::changed);
    finish(lock->load());
    EXPECT_TRUE(lock->loaded());
    EXPECT_TRUE(lock->storeUnreadable());
    EXPECT_TRUE(lock->hasPin());
    EXPECT_TRUE(lock->locked());
    EXPECT_EQ(changes.count(), 1);

    // Trying again once the keyring answers: no PIN stored opens the studio.
    state->unavailable = false;
    finish(lock->load());
    EXPECT_FALSE(lock->storeUnreadable());
    EXPECT_FALSE(lock->hasPin());
    EXPECT_FALSE(lock->locked());
}

TEST_F(AppLockTest, StoreFailureDuringVerifyIsNoWrongPin) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1234")));
    lock->lockNow();
    state->unavailable = true;
    auto future = lock->verify(QStringLiteral("1234"));
    ASSERT_TRUE(waitFor(future));
    EXPECT_THROW(future.waitForFinished(), SecureStoreError);
    EXPECT_EQ(lock->failures(), 0);
    EXPECT_TRUE(lock->locked());
}

TEST_F(AppLockTest, WaitGrowsByTenSecondsFromTheFifthFailure) {
    const std::pair<int, qint64> table[] = {{0, 0}, {4, 0}, {5, 10'000}, {6, 20'000}, {7, 30'000}, {12, 80'000}};
    for (const auto& [failures, waitMs] : table) EXPECT_EQ(AppLock::waitAfterFailuresMs(failures), waitMs) << failures;
}

TEST_F(AppLockTest, BackOffSurvivesARestart) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1357")));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("0000"))));
    EXPECT_EQ(lock->remainingWaitMs(), 10'000);
    clock.advance(3'000);
    lock.reset();

    auto restarted = started();
    EXPECT_EQ(restarted->failures(), 5);
    EXPECT_EQ(restarted->remainingWaitMs(), 7'000);
    // While the wait runs even the right PIN is not checked, and nothing is counted.
    EXPECT_FALSE(resultOf(restarted->verify(QStringLiteral("1357"))));
    EXPECT_EQ(restarted->failures(), 5);
    clock.advance(7'000);
    EXPECT_FALSE(resultOf(restarted->verify(QStringLiteral("0000"))));
    EXPECT_EQ(restarted->remainingWaitMs(), 20'000);
    clock.advance(20'000);
    EXPECT_TRUE(resultOf(restarted->verify(QStringLiteral("1357"))));
    EXPECT_FALSE(state->entries.contains("lock_failures"));
    EXPECT_EQ(started()->failures(), 0);
}

TEST_F(AppLockTest, SetPinThatCannotStoreItsDigestKeepsTheOldPin) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1111")));
    refused->refusedKeys.insert("lock_hash");
    auto future = lock->setPin(QStringLiteral("2222"));
    ASSERT_TRUE(waitFor(future));
    EXPECT_THROW(future.waitForFinished(), SecureStoreError);
    refused->refusedKeys.clear();
    EXPECT_TRUE(resultOf(started()->verify(QStringLiteral("1111"))));
}

TEST_F(AppLockTest, LockNowNeedsAPin) {
    auto lock = started();
    ChangeCounter changes(lock.get(), &AppLock::changed);
    lock->lockNow();
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(changes.count(), 0);
    finish(lock->setPin(QStringLiteral("1234")));
    lock->lockNow();
    EXPECT_TRUE(lock->locked());
}

TEST_F(AppLockTest, BackgroundLockTable) {
    using S = AppLifecycleState;
    struct Step {
        S state;
        qint64 afterMs;  // time passed before this change
        bool onAir;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool locks;
    } cases[] = {
        {"hidden, paused, resumed 200 s after hiding", {{S::Hidden, 0, false}, {S::Paused, 50'000, false}, {S::Resumed, 150'000, false}}, true},
        {"resumed after 170 s", {{S::Hidden, 0, false}, {S::Resumed, 170'000, false}}, false},
        {"resumed after exactly 180 s", {{S::Paused, 0, false}, {S::Resumed, 180'000, false}}, true},
        {"resumed after 179.999 s", {{S::Hidden, 0, false}, {S::Resumed, 179'999, false}}, false},
        {"on air forgets the time away",
         {{S::Hidden, 0, false}, {S::Resumed, 600'000, true}, {S::Hidden, 0, false}, {S::Resumed, 170'000, false}}, false},
        {"inactive does not count as away", {{S::Inactive, 0, false}, {S::Resumed, 600'000, false}}, false},
        {"resumed without leaving", {{S::Resumed, 600'000, false}}, false},
    };
    for (const auto& c : cases) {
        state->entries.clear();
        auto lock = started();
        finish(lock->setPin(QStringLiteral("1234")));
        ChangeCounter changes(lock.get(), &AppLock::changed);
        for (const auto& step : c.steps) {
            clock.advance(step.afterMs);
            lock->onLifecycle(step.state, step.onAir);
        }
        EXPECT_EQ(lock->locked(), c.locks) << c.name;
        EXPECT_EQ(changes.count(), c.locks ? 1 : 0) << c.name;
    }
}

TEST_F(AppLockTest, AwayWithoutPinRecordsNoTime) {
    auto lock = started();
    lock->onLifecycle(AppLifecycleState::Hidden, false);
    clock.advance(600'000);
    finish(lock->setPin(QStringLiteral("1234")));
    lock->onLifecycle(AppLifecycleState::Resumed, false);
    EXPECT_FALSE(lock->locked());
}

}  // namespace
