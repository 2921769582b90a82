// The secure store on the desktop's keyring (the Secret Service, or KWallet) through QtKeychain.
// Nothing is ever stored in the clear by this backend.
//
// Every request is answered within `timeoutMs` (a keyring waiting on an unlock prompt that nobody
// answers is unavailable, not silent). QtKeychain reports an entry of a locked collection as "not
// found"; with `secretService` on, every "not found" and every removal is checked against the
// Secret Service's own search, which also lists locked items, so a locked entry answers
// unavailable (locked) and a removal that left the entry behind fails.
//
// A request waits in QtKeychain's own queue (its jobs run one at a time, in the order asked) until
// it is answered or its time runs out; the answers come through the event loop, which the store's
// quit step runs for them (SecureStore::finishAtQuit).
#pragma once

#include "services/store/secure_store.h"

class KeychainSecureBackend : public SecureStoreBackend {
public:
    struct Options {
        int timeoutMs = 60'000;      // long enough for a person to answer the keyring's unlock prompt
        bool secretService = false;  // the session bus has a Secret Service to check answers with
    };

    explicit KeychainSecureBackend(const QString& service);
    KeychainSecureBackend(const QString& service, const Options& options);

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;

private:
    QString service_;
    Options options_;
};
