// The operator's optional PIN lock for the studio on this computer. The PIN itself is never
// stored: the secure store keeps a random salt and the salted SHA-256 digest (keys below). A PIN
// locks the application at every start, on "Lock now", and when the application comes back from
// the background after three minutes or more while nothing is on air.
//
// The lock fails closed. Besides the digest it keeps a mark that a PIN exists (PinMarker: on or
// off, in the settings file, nothing that helps to guess the PIN), written after the digest and
// cleared after the digest is gone. At load (see `decideAtLoad`): with the mark set, a digest the
// store answers absent or cannot give back keeps the studio locked, `storeUnreadable()` is on,
// the lock page says so and offers `load()` again; without the mark no PIN was ever set: nothing
// stored, or a store that cannot answer, is unlocked (never the lock page), and only a digest
// found locks and sets the mark. The count of wrong PINs and the time of the last one are kept beside the
// digest, so a restart does not cut the wait short; a damaged count reads as five wrong PINs and
// a count above ten as ten, so a stored count never means more than a minute's wait.
//
// One `AppLock` is made at start-up and loaded with the other stores. Every change of its state
// emits `changed()`. Operations that touch the store answer a QFuture on the UI event loop; those
// other than `load` fail with `SecureStoreError` when the store refuses a read or a write.
#pragma once

#include "models/app_lifecycle.h"
#include "services/store/secure_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class PinMarker;

class AppLock : public QObject {
    Q_OBJECT
public:
    // Secure-store keys; all values are texts.
    static constexpr const char* kSaltKey = "lock_salt";
    static constexpr const char* kHashKey = "lock_hash";
    static constexpr const char* kPromptedKey = "lock_prompted";
    // "<wrong PINs in a row>:<time of the last one, milliseconds since the epoch>"
    static constexpr const char* kFailuresKey = "lock_failures";

    // What the lock page says while `storeUnreadable()`, and its button that runs `load()` again.
    static constexpr const char* kStoreUnreadableText = "The saved PIN could not be read from this computer's keyring.";
    static constexpr const char* kTryAgainLabel = "Try again";
    // What it says while that load runs.
    static constexpr const char* kCheckingKeyringText = "Checking this computer's keyring…";
    // What the lock page says instead when the stored digest was damaged (it was kept aside); %1
    // is the settings file holding the PIN mark.
    static constexpr const char* kLockDataDamagedText =
        "The app lock's saved data could not be read; it was kept aside. To open the studio without a PIN, "
        "quit it, delete the line lock_pin_set=true from %1 and start it again.";

    // Time away after which a resume locks.
    static constexpr qint64 kBackgroundLockMs = 180'000;
    // Wrong PINs in a row that are answered without a wait.
    static constexpr int kFreeAttempts = 4;
    // What a stored failure count reads as at load when it is damaged, and at most.
    static constexpr int kDamagedStoredFailures = 5;
    static constexpr int kMaxStoredFailures = 10;

    // `count` bytes from a cryptographically secure source.
    using RandomSource = std::function<QByteArray(int count)>;

    // The process-wide store, the system clock and the system's secure random source unless
    // others are given (tests). The PIN mark: the given one; else the settings file's with the
    // process-wide store, and one of this lock's own in memory beside a store of the caller's.
    explicit AppLock(SecureStore* storage = nullptr, Clock* clock = nullptr, RandomSource random = {},
                     PinMarker* marker = nullptr, QObject* parent = nullptr);
    ~AppLock() override;

    // What a load makes of the PIN mark and the store's answer for the digest.
    struct LoadDecision {
        bool hasPin = false;
        bool locked = false;
        bool unreadable = false;  // the lock page says the PIN could not be read
        bool setMark = false;     // a digest was found without the mark: set it
    };
    static LoadDecision decideAtLoad(bool marked, SecureStoreAnswer digest);

    // The stored failure count ("<count>:<ms since the epoch>") as a load reads it: none stored
    // is 0; a damaged one (or one the store could not give back) is kDamagedStoredFailures at
    // `now`; a count above kMaxStoredFailures reads as kMaxStoredFailures; a time later than
    // `now` reads as `now`.
    struct StoredFailures {
        int count = 0;
        std::optional<QDateTime> at;
        bool timeWasAhead = false;  // the stored time lay after `now`
    };
    static StoredFailures failuresAtLoad(const std::optional<QString>& stored, const QDateTime& now);

    // Reads the digest, the prompted mark and the failure count; run at start-up and by the lock
    // page's "Try again" (a load after the first asks the secure store first to look for a keyring
    // that did not answer before). Never fails: a store that cannot be read leaves the lock closed with
    // `storeUnreadable()` on. Then `loaded` and a notification. Also run by itself while the PIN
    // cannot be read, when a keyring that answered late takes the secrets over.
    QFuture<void> load();

    bool loaded() const { return loaded_; }
    bool hasPin() const { return hasPin_; }
    bool locked() const { return locked_; }
    bool prompted() const { return prompted_; }
    int failures() const { return failures_; }
    // A load runs: the store (and for a load after the first, the keyring) has not answered yet.
    // A load after the first notifies as it starts, so pages show that it is under way.
    bool loading() const { return loading_; }
    // The store could not be read at the last `load`; the lock stays closed until a load succeeds.
    bool storeUnreadable() const { return storeError_.has_value(); }
    // The stored digest was found damaged and kept aside (at this start or an earlier one, until a
    // digest is found again or the PIN mark is gone): the lock page gives the way out for a lost PIN.
    bool lockDataDamaged() const { return lockDataDamaged_; }
    // The store's own description of that failure (holds no secret).
    const std::optional<QString>& storeError() const { return storeError_; }

    // The wait after `failures` wrong PINs in a row: none for the first four, then 10 s more for
    // every further one.
    static qint64 waitAfterFailuresMs(int failures);
    // What is left of the wait after the last wrong PIN, 0 when another attempt is allowed.
    qint64 remainingWaitMs() const;

    // True when `pin` matches. A wrong PIN counts a failure and is no error; while a wait runs the
    // PIN is not checked and the answer is false without counting.
    QFuture<bool> verify(const QString& pin);
    // Stores a new salt and digest for `pin`, sets the PIN mark, marks the set-up as offered,
    // unlocks. Once the digest is stored it succeeds: a prompted mark that cannot be stored is
    // only logged. The salt and digest change together or not at all: both are asked of the store
    // at once (which keeps them across a quit it could not carry them out before), and when
    // either is refused both go back to the pair stored before (read first unless this lock
    // already knows it from the last verify or setPin), and the change fails.
    QFuture<void> setPin(const QString& pin);
    QFuture<void> markPrompted();
    // Deletes the digest, then clears the PIN mark, then deletes the salt and the failure count;
    // "lock_prompted" stays.
    QFuture<void> removePin();
    // Locks at once when a PIN is set; otherwise nothing happens and nobody is notified.
    void lockNow();
    // The background lock, fed with every change of the application's lifecycle state and whether
    // the broadcast is on air (live, connecting or reconnecting).
    void onLifecycle(AppLifecycleState state, bool onAir);

    // SHA-256 of the UTF-8 of salt + ":" + pin, as 64 lowercase hexadecimal digits.
    static QString digest(const QString& pin, const QString& salt);
    // Base64url with padding of 16 bytes from `random`.
    static QString newSalt(const RandomSource& random);

signals:
    void changed();

private:
    void readStored(const std::shared_ptr<QPromise<void>>& promise);
    // `failuresKeptAside`: the stored count was damaged and a copy holds it, so it is written again.
    void finishLoad(const SecureStoreResult& hash, const SecureStoreResult& failures, bool failuresKeptAside);
    // Writes the failure count (or removes it at 0); a refused write is logged, not fatal.
    QFuture<void> persistFailures();
    void setFailures(int count, std::optional<QDateTime> at);
    // The salt and digest as stored (none: nothing under the key).
    struct StoredPair {
        std::optional<QString> salt;
        std::optional<QString> hash;
    };
    void writePin(const std::shared_ptr<QPromise<void>>& promise, const QString& pin, const QString& salt,
                  const StoredPair& old);

    SecureStore* storage_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<PinMarker> ownMarker_;
    PinMarker* marker_ = nullptr;
    RandomSource random_;
    bool loaded_ = false;
    bool loading_ = false;
    bool hasPin_ = false;
    bool locked_ = false;
    bool prompted_ = false;
    int failures_ = 0;
    // Pulled back to now when the clock is found behind it (see remainingWaitMs).
    mutable std::optional<QDateTime> lastFailureAt_;
    std::optional<QDateTime> backgroundedAt_;
    std::optional<QString> storeError_;
    bool lockDataDamaged_ = false;
    // The pair as the last verify or setPin read or stored it (none: not known).
    std::optional<StoredPair> pair_;
};
