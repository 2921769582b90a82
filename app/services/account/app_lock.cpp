#include "services/account/app_lock.h"

#include "services/account/damaged_lock_entries.h"
#include "services/account/pin_marker.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/secure_store.h"

#include <QCryptographicHash>
#include <QPromise>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kSaltBytes = 16;

QByteArray systemRandom(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        qFatal("the system's secure random source failed");  // never fall back to a weak salt
    return bytes;
}

// Compares two digest texts in a time that does not depend on where they differ.
bool sameDigest(const QString& stored, const QString& computed) {
    const QByteArray a = stored.toUtf8();
    const QByteArray b = computed.toUtf8();
    if (a.size() != b.size()) return false;  // the length of a stored digest is no secret
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

template <typename T>
void failWith(const std::shared_ptr<QPromise<T>>& promise, const QString& what, const SecureStoreResult& r) {
    promise->setException(std::make_exception_ptr(SecureStoreError(what + QStringLiteral(": ") + r.error)));
    promise->finish();
}

}  // namespace

AppLock::AppLock(SecureStore* storage, Clock* clock, RandomSource random, PinMarker* marker, QObject* parent)
    : QObject(parent),
      storage_(storage ? storage : &SecureStore::instance()),
      clock_(clock ? clock : &Clock::system()),
      random_(random ? std::move(random) : RandomSource(systemRandom)) {
    if (marker) {
        marker_ = marker;
    } else if (!storage) {
        marker_ = &PinMarker::settings();
    } else {
        ownMarker_ = std::make_unique<MemoryPinMarker>();
        marker_ = ownMarker_.get();
    }
    // A keyring that answered late now holds the secrets: a PIN that could not be read is read again.
    connect(storage_, &SecureStore::locationChosen, this, [this] {
        if (loaded_ && storeError_ && !loading_) load();
    });
}

AppLock::~AppLock() = default;

AppLock::LoadDecision AppLock::decideAtLoad(bool marked, SecureStoreAnswer digest) {
    switch (digest) {
    case SecureStoreAnswer::found:
        return {true, true, false, !marked};
    case SecureStoreAnswer::absent:
        // With the mark, a PIN was set and its digest is gone (a lost keyring): stay closed.
        if (marked) return {true, true, true, false};
        return {false, false, false, false};
    case SecureStoreAnswer::unavailable:
        // Without the mark no PIN was ever set here: a store that cannot answer is no lock.
        if (!marked) return {false, false, false, false};
        break;
    }
    return {true, true, true, false};
}

AppLock::StoredFailures AppLock::failuresAtLoad(const std::optional<QString>& stored, const QDateTime& now) {
    if (!stored) return {};
    const QStringList parts = stored->split(QLatin1Char(':'));
    bool countOk = false;
    bool timeOk = false;
    const int count = parts.value(0).toInt(&countOk);
    const qint64 atMs = parts.value(1).toLongLong(&timeOk);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs);
    if (parts.size() != 2 || !countOk || !timeOk || count < 0 || !at.isValid()) return {kDamagedStoredFailures, now};
    if (count == 0) return {};
    // A time later than now (a damaged value, or a clock that ran ahead when it was written)
    // counts from now, so the wait runs down instead of lasting until that time.
    return {std::min(count, kMaxStoredFailures), std::min(at, now), at > now};
}

QString AppLock::digest(const QString& pin, const QString& salt) {
    const QByteArray text = (salt + QLatin1Char(':') + pin).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString AppLock::newSalt(const RandomSource& random) {
    QByteArray bytes = random(kSaltBytes);
    bytes.resize(kSaltBytes);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

qint64 AppLock::waitAfterFailuresMs(int failures) {
    if (failures <= kFreeAttempts) return 0;
    return qint64(failures - kFreeAttempts) * 10'000;
}

qint64 AppLock::remainingWaitMs() const {
    const qint64 wait = waitAfterFailuresMs(failures_);
    if (wait == 0 || !lastFailureAt_) return 0;
    // A clock set back since the last wrong PIN: the wait starts again from now, so it is never
    // longer than its length and still runs down.
    const QDateTime now = clock_->now();
    if (*lastFailureAt_ > now) lastFailureAt_ = now;
    return std::max<qint64>(0, wait - lastFailureAt_->msecsTo(now));
}

QFuture<void> AppLock::load() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    loading_ = true;
    // "Try again": the private file may be in use only because the keyring did not answer at start.
    if (!loaded_) {
        readStored(promise);
        return future;
    }
    // The keyring may take seconds to answer: the lock page says meanwhile that it is asked.
    emit changed();
    storage_->lookForKeyringAgain().then(this, [this, promise] { readStored(promise); });
    return future;
}

void AppLock::readStored(const std::shared_ptr<QPromise<void>>& promise) {
    storage_->read(kHashKey).then(this, [this, promise](const SecureStoreResult& hash) {
        storage_->read(kFailuresKey).then(this, [this, promise, hash](const SecureStoreResult& failures) {
            storage_->read(kPromptedKey).then(this, [this, promise, hash, failures](const SecureStoreResult& prompted) {
                if (prompted.ok) prompted_ = prompted.found && prompted.value == QStringLiteral("1");
                const bool digestDamaged = damaged_lock_entries::digestDamaged(hash);
                // A damaged digest tells that a PIN was set: the mark stays, so the lock stays closed.
                if (digestDamaged) marker_->set(true);
                damaged_lock_entries::keepAside(*storage_, hash, failures, prompted)
                    .then(this, [this, promise, failures](const damaged_lock_entries::Kept& kept) {
                        if (kept.digestKeptAside) marker_->setDigestKeptAside(true);
                        loading_ = false;
                        finishLoad(kept.digest, failures, kept.failuresKeptAside);
                        promise->finish();
                    });
            });
        });
    });
}

void AppLock::finishLoad(const SecureStoreResult& hash, const SecureStoreResult& failures, bool failuresKeptAside) {
    const bool marked = marker_->isSet();
    LoadDecision decision = decideAtLoad(marked, hash.answer());
    std::optional<QString> error;
    if (decision.unreadable)
        error = hash.ok ? QStringLiteral("a PIN was set, but its digest is missing from the secure store") : hash.error;
    storeError_ = error;
    // A digest kept aside at an earlier start is still what keeps the lock closed until a digest
    // is found again or the PIN mark is removed.
    if (hash.found || !marked) marker_->setDigestKeptAside(false);
    lockDataDamaged_ = error.has_value() && marker_->digestKeptAside();
    hasPin_ = decision.hasPin;
    locked_ = decision.locked;
    failures_ = 0;
    lastFailureAt_.reset();
    if (!marked && hash.unavailable())
        dlog(QStringLiteral("lock: no PIN is set on this computer; the secure store could not be read: %1").arg(hash.error));
    if (error) {
        // Fail closed: nobody reaches the studio while we cannot tell whether the PIN is right.
        dlog(QStringLiteral("lock: the saved PIN could not be read: %1").arg(*error));
    } else if (decision.hasPin) {
        // A count that cannot be read back is taken as a damaged one: the wait neither vanishes
        // nor keeps the operator out.
        if (failures.unavailable())
            dlog(QStringLiteral("lock: the count of wrong PINs could not be read (%1); counting %2")
                     .arg(failures.error)
                     .arg(kDamagedStoredFailures));
        const StoredFailures stored = failuresAtLoad(
            failures.unavailable() ? std::optional<QString>(QString())
                                   : failures.found ? std::optional<QString>(failures.value) : std::nullopt,
            clock_->now());
        failures_ = stored.count;
        lastFailureAt_ = stored.at;
        // A time that lay ahead is stored as now, so the next start counts from here too.
        if (stored.timeWasAhead && !failuresKeptAside) persistFailures();
    }
    // A damaged count, once kept aside, is written again as read (or removed without a PIN).
    if (failuresKeptAside && !error) persistFailures();
    if (decision.setMark) marker_->set(true);
    loaded_ = true;
    emit changed();
}

void AppLock::setFailures(int count, std::optional<QDateTime> at) {
    failures_ = count;
    lastFailureAt_ = std::move(at);
}

QFuture<void> AppLock::persistFailures() {
    QFuture<SecureStoreResult> request =
        failures_ > 0 && lastFailureAt_
            ? storage_->write(kFailuresKey, QStringLiteral("%1:%2").arg(failures_).arg(lastFailureAt_->toMSecsSinceEpoch()))
            : storage_->remove(kFailuresKey);
    return request.then(this, [](const SecureStoreResult& r) {
        if (!r.ok) dlog(QStringLiteral("lock: the failure count could not be stored: %1").arg(r.error));
    });
}

QFuture<bool> AppLock::verify(const QString& pin) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    if (remainingWaitMs() > 0) {
        promise->addResult(false);
        promise->finish();
        return future;
    }
    storage_->read(kSaltKey).then(this, [this, promise, pin](const SecureStoreResult& salt) {
        if (!salt.ok) return failWith(promise, QStringLiteral("Could not read the PIN lock"), salt);
        storage_->read(kHashKey).then(this, [this, promise, pin, salt](const SecureStoreResult& hash) {
            if (!hash.ok) return failWith(promise, QStringLiteral("Could not read the PIN lock"), hash);
            pair_ = StoredPair{salt.found ? std::optional<QString>(salt.value) : std::nullopt,
                               hash.found ? std::optional<QString>(hash.value) : std::nullopt};
            const bool match = hash.found && sameDigest(hash.value, digest(pin, salt.found ? salt.value : QString()));
            if (match) {
                setFailures(0, std::nullopt);
                locked_ = false;
                storeError_.reset();
            } else {
                setFailures(failures_ + 1, clock_->now());
            }
            persistFailures().then(this, [this, promise, match] {
                emit changed();
                promise->addResult(match);
                promise->finish();
            });
        });
    });
    return future;
}

QFuture<void> AppLock::setPin(const QString& pin) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const QString salt = newSalt(random_);
    if (pair_) {
        writePin(promise, pin, salt, *pair_);
        return future;
    }
    // The pair stored now is put back when the new one cannot be stored whole, so the old PIN keeps working.
    storage_->read(kSaltKey).then(this, [this, promise, pin, salt](const SecureStoreResult& oldSalt) {
        if (!oldSalt.ok) return failWith(promise, QStringLiteral("Could not store the PIN"), oldSalt);
        storage_->read(kHashKey).then(this, [this, promise, pin, salt, oldSalt](const SecureStoreResult& oldHash) {
            if (!oldHash.ok) return failWith(promise, QStringLiteral("Could not store the PIN"), oldHash);
            writePin(promise, pin, salt,
                     StoredPair{oldSalt.found ? std::optional<QString>(oldSalt.value) : std::nullopt,
                                oldHash.found ? std::optional<QString>(oldHash.value) : std::nullopt});
        });
    });
    return future;
}

void AppLock::writePin(const std::shared_ptr<QPromise<void>>& promise, const QString& pin, const QString& salt,
                       const StoredPair& old) {
    // The salt and its digest are asked together, one right behind the other: the store carries
    // them out in that order, and what it could not carry out before a quit it keeps for the next
    // start as a whole, so a salt never goes without its digest.
    const QString hash = digest(pin, salt);
    QFuture<SecureStoreResult> saltWritten = storage_->write(kSaltKey, salt);
    QFuture<SecureStoreResult> hashWritten = storage_->write(kHashKey, hash);
    saltWritten.then(this, [this, promise, salt, hash, old, hashWritten](const SecureStoreResult& saltAnswer) {
        QFuture<SecureStoreResult> pending = hashWritten;
        pending.then(this, [this, promise, salt, hash, old, saltAnswer](const SecureStoreResult& hashAnswer) {
            if (!saltAnswer.ok || !hashAnswer.ok) {
                // Half a pair never stays: both go back to what was stored before.
                pair_.reset();
                const auto restore = [this](const char* key, const std::optional<QString>& value) {
                    return value ? storage_->write(key, *value) : storage_->remove(key);
                };
                restore(kSaltKey, old.salt);
                restore(kHashKey, old.hash).then(this, [promise, saltAnswer, hashAnswer](const SecureStoreResult&) {
                    failWith(promise, QStringLiteral("Could not store the PIN"), saltAnswer.ok ? hashAnswer : saltAnswer);
                });
                return;
            }
            pair_ = StoredPair{salt, hash};
            // The PIN is set from here on, whatever happens to the marks below.
            marker_->set(true);
            marker_->setDigestKeptAside(false);
            lockDataDamaged_ = false;
            markPrompted().then(this, [this, promise](QFuture<void> marked) {
                try {
                    marked.waitForFinished();
                } catch (const SecureStoreError& e) {
                    dlog(QStringLiteral("lock: the PIN is set; only the set-up mark was not stored: %1").arg(e.description()));
                }
                hasPin_ = true;
                locked_ = false;
                storeError_.reset();
                setFailures(0, std::nullopt);
                persistFailures().then(this, [this, promise] {
                    emit changed();
                    promise->finish();
                });
            });
        });
    });
}

QFuture<void> AppLock::markPrompted() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    prompted_ = true;
    storage_->write(kPromptedKey, QStringLiteral("1")).then(this, [this, promise](const SecureStoreResult& r) {
        emit changed();
        if (!r.ok) return failWith(promise, QStringLiteral("Could not store the PIN set-up mark"), r);
        promise->finish();
    });
    return future;
}

QFuture<void> AppLock::removePin() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    pair_.reset();
    storage_->remove(kHashKey).then(this, [this, promise](const SecureStoreResult& hash) {
        if (!hash.ok) return failWith(promise, QStringLiteral("Could not remove the PIN"), hash);
        // Without its digest no PIN is set, whatever happens to the rest.
        marker_->set(false);
        marker_->setDigestKeptAside(false);
        lockDataDamaged_ = false;
        hasPin_ = false;
        locked_ = false;
        storeError_.reset();
        setFailures(0, std::nullopt);
        backgroundedAt_.reset();
        storage_->remove(kSaltKey).then(this, [this, promise](const SecureStoreResult& salt) {
            storage_->remove(kFailuresKey).then(this, [this, promise, salt](const SecureStoreResult& failures) {
                emit changed();
                if (!salt.ok) return failWith(promise, QStringLiteral("Could not remove the PIN's salt"), salt);
                if (!failures.ok) return failWith(promise, QStringLiteral("Could not remove the PIN's failure count"), failures);
                promise->finish();
            });
        });
    });
    return future;
}

void AppLock::lockNow() {
    if (!hasPin_) return;
    locked_ = true;
    emit changed();
}

void AppLock::onLifecycle(AppLifecycleState state, bool onAir) {
    if (!hasPin_) return;
    switch (state) {
    case AppLifecycleState::Hidden:
    case AppLifecycleState::Paused:
        if (!backgroundedAt_) backgroundedAt_ = clock_->now();
        return;
    case AppLifecycleState::Resumed: {
        const std::optional<QDateTime> since = backgroundedAt_;
        backgroundedAt_.reset();
        if (!since || onAir) return;
        if (since->msecsTo(clock_->now()) >= kBackgroundLockMs) {
            locked_ = true;
            emit changed();
        }
        return;
    }
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Detached:
        return;
    }
}
