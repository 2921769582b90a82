// The app lock's stored entries as a load finds them, checked for damage: a digest that is not
// 64 lowercase hexadecimal digits, a count of wrong PINs that is not "<count>:<time>", a
// "prompted" mark that is not "1". Each damaged entry is kept aside like any store's unreadable
// data (and the app lock named in the operator's notice), then written again as the lock now
// holds it, so that the next start neither copies nor announces it again: a damaged "prompted"
// mark is removed here, the count by the lock once it knows whether a PIN is set. A damaged digest
// cannot open the lock: once its copy is kept it is removed, so the lock reads as one whose PIN is
// lost, and the way out for a lost PIN (deleting the PIN mark from the settings file) opens the
// studio. An entry whose copy could not be written is left as it is.
#pragma once

#include "services/store/secure_store.h"

#include <QFuture>

namespace damaged_lock_entries {

bool digestDamaged(const SecureStoreResult& digest);
bool failuresDamaged(const SecureStoreResult& failures);
bool promptedDamaged(const SecureStoreResult& prompted);

struct Kept {
    // The digest as the load takes it: as read, or, when it was damaged, unavailable (failure
    // `damaged`). A damaged digest whose copy could not be written stays where it is, and is still
    // answered unavailable.
    SecureStoreResult digest;
    bool digestKeptAside = false;    // a damaged digest is held by a copy (and removed)
    bool failuresKeptAside = false;  // a damaged count is held by a copy: the lock writes it again
};

// Keeps every damaged entry aside, removes a damaged digest and a damaged "prompted" mark.
QFuture<Kept> keepAside(SecureStore& store, const SecureStoreResult& digest, const SecureStoreResult& failures,
                        const SecureStoreResult& prompted);

}  // namespace damaged_lock_entries
