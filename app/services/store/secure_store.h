// The secure per-user store: small texts (sign-in tokens, stream keys, the PIN digest) kept by the
// desktop's credential store, never in the preference store and never in the clear on disk.
//
// Every operation is asynchronous and answers through a QFuture<SecureStoreResult> that finishes
// on the thread that called it (run the event loop, or attach `.then(context, ...)`). A store that
// cannot be reached answers ok == false with a readable error; nothing falls back to plain files.
//
// The process-wide store (`instance()`) uses the desktop keyring through QtKeychain. Tests build
// their own `SecureStore` around a backend of their choosing and hand it to the code under test.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

struct SecureStoreResult {
    bool ok = false;     // the store carried out the request
    bool found = false;  // read: an entry exists under the key
    QString value;       // read: the entry's text
    QString error;       // when !ok: why, for the operator and the diagnostics log (holds no secret)
};

// Where the entries live. Each call answers exactly once through `done`, on the caller's thread.
class SecureStoreBackend {
public:
    using Done = std::function<void(const SecureStoreResult&)>;
    virtual ~SecureStoreBackend() = default;
    virtual void read(const QString& key, Done done) = 0;
    virtual void write(const QString& key, const QString& value, Done done) = 0;
    // Removing a key that holds nothing succeeds.
    virtual void remove(const QString& key, Done done) = 0;
};

class SecureStore : public QObject {
    Q_OBJECT
public:
    explicit SecureStore(std::unique_ptr<SecureStoreBackend> backend, QObject* parent = nullptr);
    ~SecureStore() override;

    // The process-wide store on the desktop keyring (service "fennix").
    static SecureStore& instance();

    QFuture<SecureStoreResult> read(const QString& key);
    QFuture<SecureStoreResult> write(const QString& key, const QString& value);
    QFuture<SecureStoreResult> remove(const QString& key);

signals:
    // After every write or remove that the store accepted.
    void changed();

private:
    QFuture<SecureStoreResult> run(bool notifies, const std::function<void(SecureStoreBackend::Done)>& call);

    std::unique_ptr<SecureStoreBackend> backend_;
};
