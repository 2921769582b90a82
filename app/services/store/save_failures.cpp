/*
 * Keeps three lists under one mutex: the last failure of each store, the kept changes by key, and
 * the names of the files set aside. A report updates its list, returns early when that tells
 * nothing new, and otherwise emits changed() once the lock is released. Readers get a copy of a
 * list. saveFailureReason, apart from the lists, turns a secure store's answer into the plain
 * words a reason is made of.
 */
#include "services/store/save_failures.h"

#include "services/store/diagnostics.h"
#include "services/store/secure_store.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <algorithm>

SaveFailures& SaveFailures::instance() {
    static SaveFailures* failures = [] {
        // The move below works because this runs on the thread that made the object: a QObject can
        // be pushed to another thread only from its own. With no application yet, it stays with
        // the thread that first asked.
        auto* made = new SaveFailures();
        // It may be first asked for on a writer's thread: it belongs to the application's.
        if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *failures;
}

void SaveFailures::failed(const QString& store, const QString& reason, const QString& detail, bool triedAgain) {
    {
        QMutexLocker locker(&lock_);
        const SaveFailure failure{store, reason, triedAgain};
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const SaveFailure& f) { return f.store == store; });
        // The comparison covers store, reason and triedAgain but not detail, so a retry that fails
        // again for the same reason adds no log line and no signal.
        if (it != failures_.end() && *it == failure) return;  // told already
        // Replaced in place, so a store whose reason changes keeps its position among the
        // failures.
        if (it != failures_.end())
            *it = failure;
        else
            failures_.append(failure);
    }
    dlog(QStringLiteral("Changes to the %1 could not be saved (%2): %3").arg(store, reason, detail));
    // Emitted with lock_ released: the mutex is not recursive, and a directly connected slot that
    // calls current() would otherwise wait on itself.
    emit changed();
}

void SaveFailures::notCarriedOut(const KeptChangeNotCarriedOut& change) {
    {
        QMutexLocker locker(&lock_);
        auto it = std::find_if(kept_.begin(), kept_.end(), [&](const KeptChangeNotCarriedOut& k) { return k.key == change.key; });
        if (it != kept_.end() && *it == change) return;
        if (it != kept_.end())
            *it = change;
        else
            kept_.append(change);
    }
    emit changed();
}

void SaveFailures::keptChangeSettled(const QString& key) {
    {
        QMutexLocker locker(&lock_);
        // removeIf gives the number removed; 0 means nothing was told of this key, so listeners
        // are not woken.
        if (kept_.removeIf([&](const KeptChangeNotCarriedOut& k) { return k.key == key; }) == 0) return;
    }
    emit changed();
}

QList<KeptChangeNotCarriedOut> SaveFailures::keptChangesNotCarriedOut() const {
    QMutexLocker locker(&lock_);
    return kept_;
}

void SaveFailures::succeeded(const QString& store) {
    {
        QMutexLocker locker(&lock_);
        // Successes can be reported after every save: only the first one after a failure finds an
        // entry to remove and goes on to the log and the signal.
        if (failures_.removeIf([&](const SaveFailure& f) { return f.store == store; }) == 0) return;
    }
    dlog(QStringLiteral("Changes to the %1 are saved again.").arg(store));
    emit changed();
}

QList<SaveFailure> SaveFailures::current() const {
    QMutexLocker locker(&lock_);
    return failures_;
}

void SaveFailures::keptChangesSetAside(const QString& path, const QString& setAsideAs) {
    {
        QMutexLocker locker(&lock_);
        if (setAside_.contains(setAsideAs)) return;
        setAside_.append(setAsideAs);
    }
    dlog(QStringLiteral("secure store: the changes kept when the studio last closed could not be read from %1; the file is "
                        "set aside as %2 and a new one is used")
             .arg(path, setAsideAs));
    emit changed();
}

QStringList SaveFailures::keptChangesFilesSetAside() const {
    QMutexLocker locker(&lock_);
    return setAside_;
}

QString saveFailureReason(SecureStoreFailure failure, int error) {
    // A system error goes before the kind of failure: accessDenied with EACCES is worded from the
    // errno by the int overload, not as a refusal by the keyring.
    if (error != 0) return saveFailureReason(error);
    switch (failure) {
    case SecureStoreFailure::noService: return QStringLiteral("no keyring or secrets file could be used");
    case SecureStoreFailure::locked: return QStringLiteral("the keyring is locked");
    case SecureStoreFailure::accessDenied: return QStringLiteral("the keyring refused it");
    case SecureStoreFailure::timedOut:
    case SecureStoreFailure::notAnsweredYet: return QStringLiteral("the keyring did not answer");
    case SecureStoreFailure::damaged: return QStringLiteral("the secrets file is damaged");
    case SecureStoreFailure::busy: return QStringLiteral("another instance of the studio is writing the secrets file");
    case SecureStoreFailure::tooLarge: return QStringLiteral("the secrets file has no room for it");
    // These two fall through to the general answer. With no default label, a compiler can point
    // out an enumerator added later and not handled here.
    case SecureStoreFailure::none:
    case SecureStoreFailure::failed: break;
    }
    return QStringLiteral("the secure store refused it");
}
