// The secure store on the desktop's keyring (the Secret Service, or KWallet) through QtKeychain.
// There is deliberately no plain-file fallback: without a keyring every request fails with an
// explanation.
#pragma once

#include "services/store/secure_store.h"

class KeychainSecureBackend : public SecureStoreBackend {
public:
    explicit KeychainSecureBackend(const QString& service);

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;

private:
    QString service_;
};
