// The operator's account state: the panel address, the sign-in token, the signed-in user, the
// account's channels, the manual RTMP destination and the channel the studio goes live on. All of
// it is kept in the secure per-user store (keys below), never in the preference store.
//
// One `Session` is made at start-up, loaded with the other stores (`load()` + `changed()`) and
// lives until the process ends. Operations run on the UI event loop; those that write the store
// answer a QFuture that fails with `SecureStoreError` when the store refuses a write, and
// `signIn`/`refresh` also with the panel client's failures (`ApiException`, `ApiTypeError`).
//
// A failed sign-in changes nothing, in memory or in the store: the new account is written first
// (and the old entries put back if the store fails half way), and the session switches to it last.
#pragma once

#include "models/channel.h"
#include "services/account/api_client.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>

class SecureStore;

// The secure store refused a write or a removal.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& description() const { return description_; }

private:
    QString description_;
};

class Session : public QObject {
    Q_OBJECT
public:
    // Secure-store keys; all values are texts.
    static constexpr const char* kTokenKey = "token";
    static constexpr const char* kBaseUrlKey = "base_url";
    static constexpr const char* kUserKey = "user";
    static constexpr const char* kChannelsKey = "channels";
    static constexpr const char* kManualChannelKey = "manual_channel";
    static constexpr const char* kSelectedChannelKey = "selected_channel";
    static constexpr const char* kOnboardedKey = "onboarded";

    // The process-wide secure store unless another is given (tests).
    explicit Session(SecureStore* storage = nullptr, QObject* parent = nullptr);

    // The panel address used when none is stored or typed.
    static QString defaultPanelAddress();

    // Reads the stored account; never fails. A store or format failure stops the reading and
    // sets `error`; `loaded` is then on and listeners are notified once. Runs again by itself when
    // a keyring that answered late takes the secrets over from the private file.
    QFuture<void> load();

    bool loaded() const { return loaded_; }
    const std::optional<QString>& token() const { return token_; }
    const QString& baseUrl() const { return baseUrl_; }
    const std::optional<AppUser>& user() const { return user_; }
    const QList<Channel>& channels() const { return channels_; }
    const std::optional<Channel>& manualChannel() const { return manualChannel_; }
    const std::optional<qint64>& selectedId() const { return selectedId_; }
    bool refreshing() const { return refreshing_; }
    const std::optional<QString>& error() const { return error_; }

    // The channel to go live on: among the panel channels and then the manual one, the one with
    // `selectedId`, else the first; none when there is no channel at all.
    std::optional<Channel> selected() const;
    // The stored onboarded mark, or a token, or a manual channel.
    bool onboarded() const;

    // A new client for `baseUrl` and `token`, for one operation.
    PanelApi api() const;
    // The computer's name; "windows" when it cannot be obtained.
    static QString deviceLabel();

    // Signs in to `address` (trimmed; empty means the default panel). On failure nothing changes.
    QFuture<void> signIn(const QString& address, const std::optional<QString>& code, const QString& login,
                         const QString& password);
    // Re-reads the user and channels; true only after a successful answer. A 401 clears the
    // account locally.
    QFuture<bool> refresh();
    // Forgets the account, then tells the panel (whose failures are ignored).
    QFuture<void> signOut();
    // Stores the manual destination and selects it.
    QFuture<void> saveManual(const Channel& channel);
    // Forgets the manual destination.
    QFuture<void> removeManual();
    // Makes `channel` the selected one.
    QFuture<void> select(const Channel& channel);

    // Time limits of the clients handed out by `api()` and `signIn` (tests shorten them).
    void setPanelLimits(const PanelApiLimits& limits) { limits_ = limits; }

signals:
    void changed();

private:
    // One write (a value) or removal (none) of a key.
    struct StoreStep {
        QString key;
        std::optional<QString> value;
    };

    static QList<StoreStep> persistSteps(const QString& baseUrl, const std::optional<QString>& token,
                                         const std::optional<AppUser>& user, const QList<Channel>& channels,
                                         const std::optional<qint64>& selectedId);
    // `steps` but those that would write over an entry left in place at the last reading.
    QList<StoreStep> withoutEntriesLeftInPlace(QList<StoreStep> steps) const;
    QList<StoreStep> clearAccountSteps();  // clears the fields too
    QFuture<void> runSteps(const QList<StoreStep>& steps);
    // Writes `steps`; when one fails, puts the earlier keys back as they were, then fails.
    QFuture<void> runStepsAtomically(const QList<StoreStep>& steps);
    void readNext(int index, std::shared_ptr<QPromise<void>> promise);
    void finishLoad(const std::optional<QString>& failure, const std::shared_ptr<QPromise<void>>& promise);
    // Keeps an entry that cannot be read aside (it alone is dropped), then reads the next one.
    void keepAsideThenReadNext(int index, const QString& key, const QString& text, const QString& problem,
                               const std::shared_ptr<QPromise<void>>& promise);

    SecureStore* storage_ = nullptr;
    bool loaded_ = false;
    std::optional<QString> token_;
    QString baseUrl_;
    std::optional<AppUser> user_;
    QList<Channel> channels_;
    std::optional<Channel> manualChannel_;
    std::optional<qint64> selectedId_;
    bool refreshing_ = false;
    std::optional<QString> error_;
    // The last reading's failure: a later reading that succeeds clears it from `error_`.
    std::optional<QString> loadError_;
    // Entries found unreadable at the last reading that no copy could keep: left as they were, and
    // never written over by a refresh until a later reading keeps or reads them.
    QSet<QString> leftInPlace_;
    bool onboardedMark_ = false;
    PanelApiLimits limits_;
};
