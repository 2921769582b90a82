// The app lock's stored entries as a load finds them, checked for damage: a digest that is not
// 64 lowercase hexadecimal digits, a count of wrong PINs that is not "<count>:<time>", a
// "prompted" mark that is not "1". Each damaged entry is kept aside like any store's unreadable
// data (and the app lock named in the operator's notice). A damaged digest cannot open the lock:
// once its copy is kept it is removed, so the lock reads as one whose PIN is lost, and the way out
// for a lost PIN (deleting the PIN mark from the settings file) opens the studio.
#pragma once

#include "services/store/secure_store.h"

#include <QFuture>

namespace damaged_lock_entries {

bool digestDamaged(const SecureStoreResult& digest);
bool failuresDamaged(const SecureStoreResult& failures);
bool promptedDamaged(const SecureStoreResult& prompted);

// Keeps every damaged entry aside and removes a damaged digest. Answers the digest as the load
// takes it: as read, or, when it was damaged, unavailable (failure `damaged`). A damaged digest
// whose copy could not be written stays where it is, and is still answered unavailable.
QFuture<SecureStoreResult> keepAside(SecureStore& store, const SecureStoreResult& digest,
                                     const SecureStoreResult& failures, const SecureStoreResult& prompted);

}  // namespace damaged_lock_entries
