/*
 * Drives the PIN lock through setting, checking and removing a PIN, restarts, wrong-PIN waits and
 * time spent in the background, against an in-memory store and a clock the tests move by hand. A
 * test typically seeds or damages the store entries, obtains a loaded lock, runs an operation to
 * its end and then compares the lock's answers with the entries left behind. A restart is a second
 * lock built over the same store, clock and PIN mark, so whatever it knows must have been stored.
 * The mark lives outside the store entries: clearing the entries leaves it set, and a set mark
 * without a digest counts as an unreadable store.
 */
#include "services/account/app_lock.h"

#include "app/services/account/session/failing_secure_backend.h"
#include "app/services/change_counter.h"
#include "services/account/pin_marker.h"
#include "services/account/session.h"
#include "services/store/diagnostics.h"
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
    // sizeof takes the whole array, 32 bytes, so the result has 64 hex digits; toHex writes them
    // in lowercase, which matters because the stored digest is compared as text.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

template <typename T>
T resultOf(QFuture<T> future) {
    // EXPECT is used because the ASSERT macros need a function that returns void. If the operation
    // failed, result() throws its exception here and the calling test fails.
    EXPECT_TRUE(waitFor(future));
    return future.result();
}

// For operations expected to succeed: waitForFinished rethrows an exception held by the future,
// which fails the test. Tests that expect a failure wait for the future themselves and put that
// call inside EXPECT_THROW.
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
            // The conversion to char keeps the low eight bits, so a start at 0xF0 gives the bytes
            // F0 to FF for a 16-byte salt.
            for (int i = 0; i < count; ++i) bytes.append(char(nextByte++));
            return bytes;
        };
    }
    // The lock is handed pointers to fixture members, so it must be gone before the fixture is. It
    // comes back not yet loaded, for tests that watch the load itself.
    std::unique_ptr<AppLock> makeLock() { return std::make_unique<AppLock>(&store, &clock, counting(), &marker); }
    // A lock loaded from the current entries, as at a new start.
    std::unique_ptr<AppLock> started() {
        auto lock = makeLock();
        finish(lock->load());
        return lock;
    }

    // Both shared objects stand before the store because members are built in declaration order
    // and the constructor passes them to the store's backend. Sharing them lets a test change
    // entries or refuse keys after the store has taken the backend.
    std::shared_ptr<MemorySecureBackend::State> state = std::make_shared<MemorySecureBackend::State>();
    std::shared_ptr<FailingSecureBackend::Failures> refused = std::make_shared<FailingSecureBackend::Failures>();
    SecureStore store;
    ManualClock clock;
    MemoryPinMarker marker;
    // One counter serves the locks of a test, so a second salt differs from the first even when
    // another lock makes it.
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
    // The digest covers the salt's Base64 text, padding included, and not its decoded bytes: 24
    // characters, a colon and the four PIN digits make 29 bytes. Hashing the raw salt would give
    // another digest and shut out PINs already stored.
    EXPECT_EQ(state->entries.value("lock_hash"), opensslSha256Hex((salt + ":4821").toUtf8()));
    EXPECT_EQ(state->entries.value("lock_prompted"), QStringLiteral("1"));
    EXPECT_TRUE(lock->hasPin());
    EXPECT_FALSE(lock->locked());
    EXPECT_TRUE(lock->prompted());
}

TEST_F(AppLockTest, DigestWithoutSaltIsCheckedAgainstColonAndPin) {
    // No lock_salt entry is stored, so the salt part is empty and the hashed text begins with the
    // colon. Such entries must keep verifying.
    state->entries.insert("lock_hash", opensslSha256Hex(":1234"));
    auto lock = started();
    EXPECT_TRUE(lock->locked());
    EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("4321"))));
    EXPECT_EQ(lock->failures(), 1);
    EXPECT_TRUE(resultOf(lock->verify(QStringLiteral("1234"))));
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(lock->failures(), 0);
}

// A missing digest must not let a PIN through. The attempt still counts as a failure and is
// announced once.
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
    EXPECT_TRUE(marker.isSet());
    finish(lock->removePin());
    // Comparing the full key list shows that the salt, the digest and the failure count are all
    // gone. A count left behind would make the next PIN start with old failures.
    EXPECT_EQ(state->entries.keys(), QStringList{QStringLiteral("lock_prompted")});
    EXPECT_FALSE(marker.isSet());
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
        // Putting the whole snapshot back pairs each digest with its own salt; the first digest
        // beside the second salt would not verify.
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
        {{{"lock_hash", QString(64, u'a')}, {"lock_prompted", "1"}}, true, true, true},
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
    marker.set(true);
    state->entries.insert("lock_hash", opensslSha256Hex(":1234"));
    state->unavailable = true;
    auto lock = makeLock();
    ChangeCounter changes(lock.get(), &AppLock::changed);
    finish(lock->load());
    EXPECT_TRUE(lock->loaded());
    EXPECT_TRUE(lock->storeUnreadable());
    EXPECT_TRUE(lock->hasPin());
    EXPECT_TRUE(lock->locked());
    // One load announces one change, although several answers of the lock differ afterwards.
    EXPECT_EQ(changes.count(), 1);

    // Trying again once the keyring answers: the PIN can be checked.
    state->unavailable = false;
    // The same lock is loaded again, so a second load has to replace the unreadable state left by
    // the first without a restart.
    finish(lock->load());
    EXPECT_FALSE(lock->storeUnreadable());
    EXPECT_TRUE(lock->hasPin());
    EXPECT_TRUE(lock->locked());
    EXPECT_TRUE(resultOf(lock->verify(QStringLiteral("1234"))));
}

// The load's decision over the PIN mark and what the store answers for the digest. With the mark,
// whatever keeps the store from answering is never taken for "no PIN"; without it no PIN was
// ever set, and only a digest found locks.
TEST_F(AppLockTest, LoadDecidesOverTheMarkAndTheStoresAnswer) {
    using F = SecureStoreFailure;
    struct Case {
        const char* name;
        bool marked;
        std::optional<QString> digest;     // stored under "lock_hash"
        std::optional<F> unreadable;       // the digest cannot be read, this way
        // The first three are what the lock must answer after the load; markedAfter is the state
        // of the PIN mark by then, which differs from `marked` where a digest turns up without
        // one.
        bool hasPin, locked, unreadableShown, markedAfter;
    } cases[] = {
        {"first run: no mark, nothing stored", false, std::nullopt, std::nullopt, false, false, false, false},
        {"no mark, digest found: the mark is written", false, QString(64, u'a'), std::nullopt, true, true, false, true},
        {"mark and digest", true, QString(64, u'a'), std::nullopt, true, true, false, true},
        {"mark, digest gone (a lost keyring)", true, std::nullopt, std::nullopt, true, true, true, true},
        {"mark, collection locked", true, QString(64, u'a'), F::locked, true, true, true, true},
        {"mark, no keyring service", true, QString(64, u'a'), F::noService, true, true, true, true},
        {"mark, access denied", true, QString(64, u'a'), F::accessDenied, true, true, true, true},
        {"mark, no answer in time", true, QString(64, u'a'), F::timedOut, true, true, true, true},
        {"mark, damaged entry", true, QString(64, u'a'), F::damaged, true, true, true, true},
        {"no mark, collection locked", false, QString(64, u'a'), F::locked, false, false, false, false},
        {"no mark, no answer in time", false, std::nullopt, F::timedOut, false, false, false, false},
        {"no mark, no keyring service", false, std::nullopt, F::noService, false, false, false, false},
        {"no mark, the service failed", false, std::nullopt, F::failed, false, false, false, false},
    };
    for (const Case& c : cases) {
        state->entries.clear();
        state->unreadable.clear();
        if (c.digest) state->entries.insert("lock_hash", *c.digest);
        if (c.unreadable) state->unreadable.insert("lock_hash", *c.unreadable);
        // The mark is set anew for each case because a load that finds a digest writes it, and it
        // would otherwise leak into the next case.
        marker.set(c.marked);

        auto lock = started();
        EXPECT_TRUE(lock->loaded()) << c.name;
        EXPECT_EQ(lock->hasPin(), c.hasPin) << c.name;
        EXPECT_EQ(lock->locked(), c.locked) << c.name;
        EXPECT_EQ(lock->storeUnreadable(), c.unreadableShown) << c.name;
        EXPECT_EQ(marker.isSet(), c.markedAfter) << c.name;

        // The bare decision is checked with the same inputs as the full load. A read failure is
        // looked at before the digest, since some cases store a digest that cannot be read, and
        // the different failures all become the single answer `unavailable`.
        const AppLock::LoadDecision d =
            AppLock::decideAtLoad(c.marked, c.unreadable ? SecureStoreAnswer::unavailable
                                                         : c.digest ? SecureStoreAnswer::found : SecureStoreAnswer::absent);
        EXPECT_EQ(d.hasPin, c.hasPin) << c.name;
        EXPECT_EQ(d.locked, c.locked) << c.name;
        EXPECT_EQ(d.unreadable, c.unreadableShown) << c.name;
    }
}

TEST_F(AppLockTest, TryAgainOpensOnceTheLockedDigestCanBeRead) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("2580")));
    // The digest stays stored but cannot be read. The mark written by setPin is what tells this
    // apart from a studio without a PIN.
    state->unreadable.insert("lock_hash", SecureStoreFailure::locked);
    auto restarted = started();
    ASSERT_TRUE(restarted->storeUnreadable());
    EXPECT_TRUE(restarted->locked());

    state->unreadable.clear();
    finish(restarted->load());
    EXPECT_FALSE(restarted->storeUnreadable());
    EXPECT_TRUE(restarted->locked());
    EXPECT_TRUE(resultOf(restarted->verify(QStringLiteral("2580"))));
}

// A stored failure count is read with bounds: damaged counts as five wrong PINs at the time of
// the load, and no count means more than ten, so no stored value waits more than a minute.
TEST_F(AppLockTest, StoredFailureCountsAreReadWithBounds) {
    const qint64 now = clock.now().toMSecsSinceEpoch();
    const QString recent = QString::number(now - 2'000);
    // The LL suffix is needed: 400 days are 34,560,000,000 ms, more than a 32-bit int can hold.
    const QString farFuture = QString::number(now + 400LL * 24 * 3600 * 1000);
    struct Case {
        const char* name;
        std::optional<QString> stored;
        int failures;
        // The full wait for the count less the time since the last failure. Six failures wait
        // 20,000 ms and two seconds have passed, which leaves 18,000; eleven are read as ten,
        // whose 60,000 ms leave 58,000. A damaged value counts as five failures at this moment, so
        // its whole 10,000 ms remain.
        qint64 remainingMs;
    } cases[] = {
        {"none stored", std::nullopt, 0, 0},
        {"three, no wait", "3:" + recent, 3, 0},
        {"six, two seconds ago", "6:" + recent, 6, 18'000},
        {"not a count", "lots", 5, 10'000},
        {"no time", "6", 5, 10'000},
        {"a time that is no number", "6:yesterday", 5, 10'000},
        {"negative count", "-2:" + recent, 5, 10'000},
        {"count too large for a number", "99999999999999999999:" + recent, 5, 10'000},
        {"too many parts", "6:1:2", 5, 10'000},
        {"eleven reads as ten", "11:" + recent, 10, 58'000},
        {"a huge count reads as ten", "2000000000:" + recent, 10, 58'000},
        {"a wait that ends far in the future is a minute at most", "2000000000:" + farFuture, 10, 60'000},
        {"zero", "0:" + recent, 0, 0},
    };
    for (const Case& c : cases) {
        state->entries.clear();
        state->entries.insert("lock_hash", opensslSha256Hex(":1234"));
        if (c.stored) state->entries.insert("lock_failures", *c.stored);
        auto lock = started();
        // A damaged count must not be reported as an unreadable store: the digest is readable, so
        // the PIN can be checked once the wait ends.
        EXPECT_FALSE(lock->storeUnreadable()) << c.name;
        EXPECT_EQ(lock->failures(), c.failures) << c.name;
        EXPECT_EQ(lock->remainingWaitMs(), c.remainingMs) << c.name;
    }
}

// A failure time later than now (a damaged value, or a clock that ran ahead) counts from now:
// the wait starts afresh and runs down, at the first start and the next.
TEST_F(AppLockTest, AStoredFailureTimeAheadOfTheClockCountsFromNow) {
    const struct {
        const char* name;
        const char* count;
        qint64 aheadMs;
        int failures;
        qint64 waitMs;
    } cases[] = {
        {"a million failures, far in the future", "1000000", 400LL * 24 * 3600 * 1000, 10, 60'000},
        {"six failures, an hour ahead", "6", 3600LL * 1000, 6, 20'000},
        {"five failures, a second ahead", "5", 1000, 5, 10'000},
    };
    for (const auto& c : cases) {
        state->entries.clear();
        state->entries.insert("lock_hash", opensslSha256Hex(":1234"));
        // The time is taken from the clock as it stands in this case, because earlier cases have
        // already moved it on.
        state->entries.insert("lock_failures",
                              QStringLiteral("%1:%2").arg(c.count).arg(clock.now().toMSecsSinceEpoch() + c.aheadMs));
        auto lock = started();
        EXPECT_EQ(lock->failures(), c.failures) << c.name;
        EXPECT_EQ(lock->remainingWaitMs(), c.waitMs) << c.name;

        // A restart half-way through the wait counts from the first start.
        clock.advance(c.waitMs / 2);
        // This holds only if the first load stored the corrected time. With five failures a second
        // ahead, 5,000 ms have passed and 5,000 must remain; counting from the old stored time
        // would leave 6,000. For the times further ahead, the wait would start over in full.
        auto restarted = started();
        EXPECT_EQ(restarted->remainingWaitMs(), c.waitMs - c.waitMs / 2) << c.name;
        clock.advance(c.waitMs - c.waitMs / 2);
        EXPECT_EQ(restarted->remainingWaitMs(), 0) << c.name;
        EXPECT_TRUE(resultOf(restarted->verify(QStringLiteral("1234")))) << c.name;
    }
}

// The clock set back after a wrong PIN: the wait starts again from the new time and runs down.
TEST_F(AppLockTest, AClockSetBackDuringTheWaitStillLetsItRunDown) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1357")));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("0000"))));
    clock.advance(4'000);
    // Without the change 6,000 ms would be left. The recorded failure now lies almost two days
    // ahead, so the wait returns to its full 10,000 ms. Ten seconds later the clock is still far
    // behind that failure, so the wait can reach zero only by counting from the new time.
    clock.setNow(clock.now().addDays(-2));
    EXPECT_EQ(lock->remainingWaitMs(), 10'000);
    clock.advance(10'000);
    EXPECT_EQ(lock->remainingWaitMs(), 0);
    EXPECT_TRUE(resultOf(lock->verify(QStringLiteral("1357"))));
}

TEST_F(AppLockTest, AFailureCountTheStoreCannotGiveBackCountsAsDamaged) {
    state->entries.insert("lock_hash", opensslSha256Hex(":1234"));
    // The stored value says no failures, so the five seen below can come only from the failed read
    // and not from the entry's content.
    state->entries.insert("lock_failures", "0:0");
    state->unreadable.insert("lock_failures", SecureStoreFailure::timedOut);
    auto lock = started();
    EXPECT_TRUE(lock->locked());
    EXPECT_FALSE(lock->storeUnreadable());
    EXPECT_EQ(lock->failures(), 5);
    EXPECT_EQ(lock->remainingWaitMs(), 10'000);
    clock.advance(10'000);
    EXPECT_TRUE(resultOf(lock->verify(QStringLiteral("1234"))));
}

TEST_F(AppLockTest, MarkFollowsTheDigest) {
    auto lock = started();
    // A digest that cannot be stored sets no mark.
    refused->refusedKeys.insert("lock_hash");
    auto failed = lock->setPin(QStringLiteral("1111"));
    // The future must finish even when the operation fails; the exception is then taken from it by
    // waitForFinished. This also shows the order setPin keeps: a refused digest leaves neither a
    // mark nor a PIN in the lock.
    ASSERT_TRUE(waitFor(failed));
    EXPECT_THROW(failed.waitForFinished(), SecureStoreError);
    EXPECT_FALSE(marker.isSet());
    EXPECT_FALSE(lock->hasPin());

    refused->refusedKeys.clear();
    finish(lock->setPin(QStringLiteral("1111")));
    EXPECT_TRUE(marker.isSet());

    // A digest that cannot be removed keeps the mark: the PIN is still set.
    refused->refusedKeys.insert("lock_hash");
    auto kept = lock->removePin();
    ASSERT_TRUE(waitFor(kept));
    EXPECT_THROW(kept.waitForFinished(), SecureStoreError);
    EXPECT_TRUE(marker.isSet());
    // A fresh lock is used so that the answer comes from what is stored and marked, not from the
    // memory of the lock whose removal failed.
    EXPECT_TRUE(started()->locked());
}

TEST_F(AppLockTest, SetPinSucceedsWhenOnlyThePromptedMarkCannotBeStored) {
    auto lock = started();
    refused->refusedKeys.insert("lock_prompted");
    // The diagnostics are one shared instance that may already hold lines from other tests, so the
    // test looks only at those added after this point.
    const int linesBefore = int(Diagnostics::instance().lines().size());
    finish(lock->setPin(QStringLiteral("8642")));  // no exception
    EXPECT_TRUE(lock->hasPin());
    EXPECT_FALSE(lock->locked());
    EXPECT_TRUE(marker.isSet());
    EXPECT_FALSE(state->entries.contains("lock_prompted"));
    const QStringList lines = Diagnostics::instance().lines().mid(linesBefore);
    EXPECT_TRUE(lines.filter("set-up mark").size() == 1) << lines.join('\n').toStdString();

    refused->refusedKeys.clear();
    auto restarted = started();
    // The missing lock_prompted entry has no say in locking: the stored digest alone makes the
    // restarted lock ask for the PIN.
    EXPECT_TRUE(restarted->locked());
    EXPECT_TRUE(resultOf(restarted->verify(QStringLiteral("8642"))));
}

TEST_F(AppLockTest, StoreFailureDuringVerifyIsNoWrongPin) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1234")));
    // Setting a PIN leaves the studio open, so it is locked first; otherwise the last check could
    // not show that a failed read keeps it locked.
    lock->lockNow();
    state->unavailable = true;
    auto future = lock->verify(QStringLiteral("1234"));
    ASSERT_TRUE(waitFor(future));
    // verify goes to the store for its check, so an outage comes out as an exception. Answering
    // false would count a failure against someone who typed the right PIN.
    EXPECT_THROW(future.waitForFinished(), SecureStoreError);
    EXPECT_EQ(lock->failures(), 0);
    EXPECT_TRUE(lock->locked());
}

TEST_F(AppLockTest, WaitGrowsByTenSecondsFromTheFifthFailure) {
    // From the fifth failure the wait is (failures - 4) times 10,000 ms, so twelve give 80,000.
    // This function has no ceiling of its own; the one-minute limit comes from capping a stored
    // count at ten when it is read.
    const std::pair<int, qint64> table[] = {{0, 0}, {4, 0}, {5, 10'000}, {6, 20'000}, {7, 30'000}, {12, 80'000}};
    for (const auto& [failures, waitMs] : table) EXPECT_EQ(AppLock::waitAfterFailuresMs(failures), waitMs) << failures;
}

TEST_F(AppLockTest, BackOffSurvivesARestart) {
    auto lock = started();
    finish(lock->setPin(QStringLiteral("1357")));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(resultOf(lock->verify(QStringLiteral("0000"))));
    EXPECT_EQ(lock->remainingWaitMs(), 10'000);
    clock.advance(3'000);
    // The first lock is destroyed, so the count and the time of the last failure can reach the
    // next one only through the store.
    lock.reset();

    auto restarted = started();
    EXPECT_EQ(restarted->failures(), 5);
    EXPECT_EQ(restarted->remainingWaitMs(), 7'000);
    // While the wait runs even the right PIN is not checked, and nothing is counted.
    EXPECT_FALSE(resultOf(restarted->verify(QStringLiteral("1357"))));
    EXPECT_EQ(restarted->failures(), 5);
    clock.advance(7'000);
    // The seven seconds bring the wait to exactly zero, and from then on a PIN is checked again.
    // This wrong one is the sixth failure, hence 20,000 ms next.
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
    // The old PIN verifies only if its salt survived as well. A new salt left beside the old
    // digest would make both PINs fail and lock the user out.
    EXPECT_TRUE(resultOf(started()->verify(QStringLiteral("1111"))));
}

TEST_F(AppLockTest, LockNowNeedsAPin) {
    auto lock = started();
    ChangeCounter changes(lock.get(), &AppLock::changed);
    lock->lockNow();
    EXPECT_FALSE(lock->locked());
    // A request that changes nothing must stay silent as well as leave the studio open.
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
        // Passed on with the change; on air, a return neither locks nor keeps the time away.
        bool onAir;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Time away runs from the first Hidden or Paused. In the first case it is 50,000 + 150,000
        // = 200,000 ms, over the limit of 180,000; restarting it at Paused would leave 150,000 and
        // not lock. The limit itself already locks, and 179,999 does not.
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
        // From the second case on, the mark left by the previous one meets an empty store, so the
        // new lock starts locked and unreadable. Setting a PIN opens it, which gives every case
        // the same starting point.
        finish(lock->setPin(QStringLiteral("1234")));
        // Created after the PIN is set, so that just the changes caused by the lifecycle steps are
        // counted.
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
    // Had the time of hiding been recorded, the 600,000 ms since then would lock the studio here,
    // with a PIN that was set after the user left.
    lock->onLifecycle(AppLifecycleState::Resumed, false);
    EXPECT_FALSE(lock->locked());
}

}  // namespace
