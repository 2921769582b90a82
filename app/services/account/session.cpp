/*
 * Keeps the account state both in fields and in the secure store, and moves it between them
 * through chains of asynchronous store requests, run one at a time. Loading walks a fixed key
 * order through readNext and ends in finishLoad. Changes become lists of StoreStep, which runSteps
 * carries out in order. signIn sets the fields only after runStepsAtomically has stored
 * everything; the other operations set them first and store afterwards. Where an operation emits
 * changed(), it does so before its future finishes, so listeners see the new state before whoever
 * waits on the result.
 */
#include "services/account/session.h"

#include "services/store/diagnostics.h"
#include "services/account/panel_address.h"
#include "services/store/secure_store.h"
#include "services/store/stored_data_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <algorithm>

namespace {


// Store values are texts, so the UTF-8 bytes of the document are turned back into a QString.
QString compactJson(const QJsonDocument& doc) {
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// The stored JSON object, or none with `problem` saying why.
std::optional<QJsonObject> storedObjectOrProblem(const QString& text, QString* problem) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The parse error is tested before the shape: a failed parse also gives a document that is no
    // object, and the more exact message would be lost.
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON: ") + error.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// A stored user or channel (`what` names it), or none with `problem` saying why.
template <typename Record>
std::optional<Record> storedRecord(const QString& text, const char* what, QString* problem) {
    const std::optional<QJsonObject> object = storedObjectOrProblem(text, problem);
    if (!object) return std::nullopt;
    std::optional<Record> record = Record::fromJson(*object);
    // The problem is set here only when the text was an object that Record refused;
    // storedObjectOrProblem has already described the other failures. Callers test the problem
    // text, not the missing record.
    if (!record) *problem = QStringLiteral("not a valid ") + QLatin1String(what);
    return record;
}

// Every channel of the stored list that can be read; `problem` says what could not be.
QList<Channel> storedChannels(const QString& text, QString* problem) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("not JSON: ") + error.errorString();
        return {};
    }
    if (!doc.isArray()) {
        *problem = QStringLiteral("not a JSON list");
        return {};
    }
    // A damaged item costs only itself. With three items of which one is a number, the result is
    // two channels and the problem "1 channel(s) cannot be read", so a caller must look at both
    // the list and the problem.
    QList<Channel> channels;
    int unreadable = 0;
    for (const QJsonValue& item : doc.array()) {
        const std::optional<Channel> channel = item.isObject() ? Channel::fromJson(item.toObject()) : std::nullopt;
        if (channel)
            channels.append(*channel);
        else
            ++unreadable;
    }
    if (unreadable > 0) *problem = QStringLiteral("%1 channel(s) cannot be read").arg(unreadable);
    return channels;
}

// Keeps the order of the list, which matters because selected() falls back to the first channel.
QJsonArray channelsJson(const QList<Channel>& channels) {
    QJsonArray list;
    for (const Channel& c : channels) list.append(c.toJson());
    return list;
}

}  // namespace

Session::Session(SecureStore* storage, QObject* parent)
    : QObject(parent), storage_(storage ? storage : &SecureStore::instance()), baseUrl_(defaultPanelAddress()) {
    // A keyring that answered late now holds the secrets, those of the file among them.
    connect(storage_, &SecureStore::locationChosen, this, [this] {
        // Reads again only after an earlier load has ended, and only when the keyring is the place
        // chosen. The connection has this object as its context, so it goes away with the session.
        if (loaded_ && storage_->location() == SecureStoreLocation::keyring) load();
    });
}

QString Session::defaultPanelAddress() {
    return QString::fromLatin1(panel_address::kDefault);
}

// ---- loading ----

QFuture<void> Session::load() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Each reading judges the entries afresh, so a key marked by an earlier reading becomes
    // writable again unless this one marks it too.
    leftInPlace_.clear();
    readNext(0, promise);
    return future;
}

// Reads the key at `index` and calls itself with the next index from the continuation, so one
// request is pending at a time. The shared promise travels along the chain and is finished by
// finishLoad, either past the last key or at the first store error. Fields filled before such an
// error keep their new values. An entry that is read but cannot be parsed does not end the chain.
void Session::readNext(int index, std::shared_ptr<QPromise<void>> promise) {
    static const QList<const char*> order = {kTokenKey,         kBaseUrlKey,         kUserKey,    kChannelsKey,
                                             kManualChannelKey, kSelectedChannelKey, kOnboardedKey};
    if (index >= order.size()) return finishLoad(std::nullopt, promise);
    const QString key = QString::fromLatin1(order[index]);
    storage_->read(key).then(this, [this, index, key, promise](const SecureStoreResult& r) {
        if (!r.ok) return finishLoad(r.error, promise);
        if (key == QLatin1String(kTokenKey)) {
            token_ = r.found ? std::optional<QString>(r.value) : std::nullopt;
            // The token comes first in the order, so Diagnostics has it before any later entry is
            // read or reported.
            if (token_) Diagnostics::instance().addSecret(*token_);
        } else if (key == QLatin1String(kBaseUrlKey)) {
            baseUrl_ = r.found ? r.value : defaultPanelAddress();
        } else if (key == QLatin1String(kUserKey) && r.found) {
            QString problem;
            user_ = storedRecord<AppUser>(r.value, "user", &problem);
            // The detour takes over the chain: keepAsideThenReadNext goes on to index + 1 itself.
            // Without the return, the next key would be read twice and the promise finished by two
            // chains.
            if (!problem.isEmpty()) return keepAsideThenReadNext(index, key, r.value, problem, promise);
        } else if (key == QLatin1String(kChannelsKey) && r.found) {
            QString problem;
            channels_ = storedChannels(r.value, &problem);
            // The list as stored is kept aside before a sign-in or refresh writes it again.
            if (!problem.isEmpty()) return keepAsideThenReadNext(index, key, r.value, problem, promise);
        } else if (key == QLatin1String(kManualChannelKey) && r.found) {
            QString problem;
            manualChannel_ = storedRecord<Channel>(r.value, "channel", &problem);
            if (!problem.isEmpty()) return keepAsideThenReadNext(index, key, r.value, problem, promise);
        } else if (key == QLatin1String(kSelectedChannelKey)) {
            bool ok = false;
            const qint64 id = r.value.toLongLong(&ok, 10);
            // A missing entry and a text that is not a whole decimal number both mean no
            // selection: "12" gives 12, "abc" gives none.
            selectedId_ = r.found && ok ? std::optional<qint64>(id) : std::nullopt;
        } else if (key == QLatin1String(kOnboardedKey)) {
            onboardedMark_ = r.found && r.value == QStringLiteral("1");
        }
        readNext(index + 1, promise);
    });
}

// Continues the loading chain after an unreadable entry, in the order copy, rewrite, next key. The
// original is replaced only once the copy is confirmed, and every outcome goes on to the next key,
// as otherwise the future of load() would never finish.
void Session::keepAsideThenReadNext(int index, const QString& key, const QString& text, const QString& problem,
                                    const std::shared_ptr<QPromise<void>>& promise) {
    const bool channels = key == QLatin1String(kChannelsKey);
    const char* storeName = channels ? stored_data::kChannels : stored_data::kSignIn;
    keepUnreadableSecret(*storage_, key, text, problem, QString::fromLatin1(storeName))
        .then(this, [this, index, key, channels, promise](const SecureStoreResult& kept) {
            // Left as it is when no copy holds it; else the entry becomes what was read of it (the
            // channels that could be read; nothing of a user or manual destination), so that the
            // next start reads it cleanly.
            if (!kept.ok) {
                // withoutEntriesLeftInPlace looks this key up, which keeps a refresh from
                // replacing the only remaining text of the entry.
                leftInPlace_.insert(key);
                return readNext(index + 1, promise);
            }
            // readNext has already put the readable channels into channels_, so writing that list
            // back drops just the damaged items. For the other keys nothing was read, and the
            // entry is removed.
            QFuture<SecureStoreResult> rewrite =
                channels ? storage_->write(key, compactJson(QJsonDocument(channelsJson(channels_)))) : storage_->remove(key);
            // A failed rewrite is only logged and loading goes on: the copy exists, and the old
            // entry is still there to be met again at the next reading.
            rewrite.then(this, [this, index, key, promise](const SecureStoreResult& rewritten) {
                if (!rewritten.ok)
                    dlog(QStringLiteral("The sign-in entry \"%1\" was kept aside, but could not be written again: %2")
                             .arg(key, rewritten.error));
                readNext(index + 1, promise);
            });
        });
}

void Session::finishLoad(const std::optional<QString>& failure, const std::shared_ptr<QPromise<void>>& promise) {
    // The same text goes into error_ and loadError_, so a later good reading can tell whether the
    // error shown is still its own. If a refresh has meanwhile put another message into error_,
    // the two differ and that message stays.
    if (failure) {
        error_ = QStringLiteral("Could not read saved sign-in: ") + *failure;
        loadError_ = error_;
        dlog(*error_);
    } else if (loadError_) {
        // Read whole this time (a keyring that answered late, say): the earlier failure is over.
        if (error_ == loadError_) error_.reset();
        loadError_.reset();
    }
    // Set after a failure too: it means that reading has ended, not that it succeeded.
    loaded_ = true;
    emit changed();
    promise->finish();
}

// ---- reading ----

std::optional<Channel> Session::selected() const {
    // The manual channel goes last, so it is the fallback only when the account has no channels.
    // With account channels 3 and 5 and manual channel 9, a selected id of 9 gives the manual one,
    // while an unknown id 8 gives 3.
    QList<Channel> candidates = channels_;
    if (manualChannel_) candidates.append(*manualChannel_);
    if (candidates.isEmpty()) return std::nullopt;
    if (!selectedId_) return candidates.first();
    const auto match = std::find_if(candidates.begin(), candidates.end(),
                                    [this](const Channel& c) { return c.id == *selectedId_; });
    return match != candidates.end() ? *match : candidates.first();
}

bool Session::onboarded() const {
    return onboardedMark_ || token_.has_value() || manualChannel_.has_value();
}

PanelApi Session::api() const {
    return PanelApi(baseUrl_, token_, limits_);
}

QString Session::deviceLabel() {
    const QString name = QSysInfo::machineHostName().trimmed();
    return name.isEmpty() ? QStringLiteral("windows") : name;
}

// ---- store writes ----

QList<Session::StoreStep> Session::persistSteps(const QString& baseUrl, const std::optional<QString>& token,
                                                const std::optional<AppUser>& user, const QList<Channel>& channels,
                                                const std::optional<qint64>& selectedId) {
    // An absent token, user or selection yields no step, which leaves its stored entry as it was
    // instead of removing it. The channel list is always written, as an empty JSON list when there
    // are none. With everything present there are five steps, starting with the address.
    QList<StoreStep> steps;
    steps.append({QString::fromLatin1(kBaseUrlKey), baseUrl});
    if (token) steps.append({QString::fromLatin1(kTokenKey), *token});
    if (user) steps.append({QString::fromLatin1(kUserKey), compactJson(QJsonDocument(user->toJson()))});
    steps.append({QString::fromLatin1(kChannelsKey), compactJson(QJsonDocument(channelsJson(channels)))});
    if (selectedId) steps.append({QString::fromLatin1(kSelectedChannelKey), QString::number(*selectedId)});
    return steps;
}

QList<Session::StoreStep> Session::withoutEntriesLeftInPlace(QList<StoreStep> steps) const {
    // Removals are filtered as well as writes, so a 401 during a refresh does not delete such an
    // entry either. signIn and signOut do not pass through here and do replace or remove it.
    steps.removeIf([this](const StoreStep& step) {
        if (!leftInPlace_.contains(step.key)) return false;
        dlog(QStringLiteral("The sign-in entry \"%1\" could not be read nor kept aside; a refresh leaves it as it is.")
                 .arg(step.key));
        return true;
    });
    return steps;
}

// Has a side effect besides building the list: the fields are empty as soon as it returns, before
// any removal has run. Callers must take what they still need of the token beforehand. The
// address, the selection and the manual channel are left alone.
QList<Session::StoreStep> Session::clearAccountSteps() {
    token_.reset();
    user_.reset();
    channels_.clear();
    return {{QString::fromLatin1(kTokenKey), std::nullopt},
            {QString::fromLatin1(kUserKey), std::nullopt},
            {QString::fromLatin1(kChannelsKey), std::nullopt}};
}

// Runs the steps strictly in order and stops at the first failure: later steps are not tried and
// earlier ones are not undone. With three steps and a failure at the second, the first stays
// written. An empty list finishes at once. The steps are copied into the closure, so callers may
// pass a temporary list.
QFuture<void> Session::runSteps(const QList<StoreStep>& steps) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Each pending request holds the next step; the step itself holds only a weak reference.
    auto next = std::make_shared<std::function<void(int)>>();
    *next = [this, steps, promise, weak = std::weak_ptr<std::function<void(int)>>(next)](int index) {
        if (index >= steps.size()) return promise->finish();
        const StoreStep& step = steps[index];
        QFuture<SecureStoreResult> request = step.value ? storage_->write(step.key, *step.value) : storage_->remove(step.key);
        // If the function held itself strongly, it would never be freed. Instead the pending
        // continuation keeps it alive until the next step is started. lock() succeeds because the
        // caller holds a strong reference: runSteps for index 0, the previous continuation after
        // that.
        request.then(this, [promise, strong = weak.lock(), index, key = step.key](const SecureStoreResult& r) {
            if (!r.ok) {
                promise->setException(std::make_exception_ptr(
                    SecureStoreError(QStringLiteral("Could not save sign-in (%1): %2").arg(key, r.error))));
                return promise->finish();
            }
            (*strong)(index + 1);
        });
    };
    (*next)(0);
    return future;
}

// Works in two passes: reads the present value of every key in `steps`, then hands the steps to
// runSteps. If that fails, the recorded values are run as steps of their own. A read failure in
// the first pass ends the operation before anything has been written.
QFuture<void> Session::runStepsAtomically(const QList<StoreStep>& steps) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();

    // First what the keys hold now, so that a failure half way can put them back.
    auto previous = std::make_shared<QList<StoreStep>>();
    auto readOld = std::make_shared<std::function<void(int)>>();
    *readOld = [this, steps, promise, previous, weak = std::weak_ptr<std::function<void(int)>>(readOld)](int index) {
        if (index < steps.size()) {
            storage_->read(steps[index].key).then(this, [promise, previous, strong = weak.lock(), index, key = steps[index].key](const SecureStoreResult& r) {
                if (!r.ok) {
                    promise->setException(std::make_exception_ptr(
                        SecureStoreError(QStringLiteral("Could not save sign-in (%1): %2").arg(key, r.error))));
                    return promise->finish();
                }
                // A key that was absent is recorded without a value, so restoring removes it again
                // instead of leaving the new account's entry behind.
                previous->append({key, r.found ? std::optional<QString>(r.value) : std::nullopt});
                (*strong)(index + 1);
            });
            return;
        }
        // The continuation takes the future itself, not its result, so it also runs after a
        // failure; waitForFinished() then rethrows the stored exception into the catch block.
        runSteps(steps).then(this, [this, promise, previous](QFuture<void> written) {
            try {
                written.waitForFinished();
                promise->finish();
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                dlog(QStringLiteral("Saving the sign-in failed; restoring the previous account."));
                // Best effort: the store has just failed, so putting back may fail as well.
                runSteps(*previous).then(this, [promise, failure](QFuture<void> restored) {
                    try {
                        restored.waitForFinished();
                    } catch (...) {
                        dlog(QStringLiteral("Restoring the previous sign-in failed."));
                    }
                    // The caller gets the error of the first write, whether or not the restoring
                    // worked, and only after it has ended.
                    promise->setException(failure);
                    promise->finish();
                });
            }
        });
    };
    (*readOld)(0);
    return future;
}

// ---- operations ----

QFuture<void> Session::signIn(const QString& address, const std::optional<QString>& code, const QString& login,
                              const QString& password) {
    QString base = address.trimmed();
    if (base.isEmpty()) base = defaultPanelAddress();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();

    // A client of its own, not api(): the typed address may differ from baseUrl_, and the present
    // token must not go with this request.
    PanelApi client(base, std::nullopt, limits_);
    client.login(code, deviceLabel(), login, password).then(this, [this, base, promise](QFuture<LoginResult> answer) {
        LoginResult result;
        try {
            result = answer.result();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        // Keeps the present selection if the new account has that channel, else takes its first
        // one. With 5 selected, an answer of 4 and 5 keeps 5, while an answer of 4 and 6 selects
        // 4. An answer without channels leaves the selection unchanged.
        std::optional<qint64> selection = selectedId_;
        const bool stays = selection && std::any_of(result.channels.begin(), result.channels.end(),
                                                    [&](const Channel& c) { return c.id == *selection; });
        if (!stays && !result.channels.isEmpty()) selection = result.channels.first().id;

        QList<StoreStep> steps = persistSteps(base, result.token, result.user, result.channels, selection);
        steps.append({QString::fromLatin1(kOnboardedKey), QStringLiteral("1")});
        runStepsAtomically(steps).then(this, [this, base, result, selection, promise](QFuture<void> written) {
            try {
                written.waitForFinished();
            } catch (...) {
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            Diagnostics::instance().addSecret(result.token);
            // Reached only when every entry has been stored. Moving these assignments earlier
            // would leave the new account in memory after a failed write.
            baseUrl_ = base;
            token_ = result.token;
            user_ = result.user;
            channels_ = result.channels;
            selectedId_ = selection;
            error_.reset();
            onboardedMark_ = true;
            emit changed();
            promise->finish();
        });
    });
    return future;
}

QFuture<bool> Session::refresh() {
    // A second call during a refresh gets false at once and does not join the running one.
    if (!token_ || refreshing_) return QtFuture::makeReadyFuture(false);
    refreshing_ = true;
    emit changed();

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // A copy, because token_ may change before the panel answers. After a signOut it is empty and
    // after another signIn it normally differs; both make the comparison below drop the answer.
    const QString startToken = *token_;

    // Ends the refresh: notifies first, then gives the result or the failure.
    auto finish = [this, promise](bool ok, std::exception_ptr failure) {
        refreshing_ = false;
        emit changed();
        if (failure)
            promise->setException(failure);
        else
            promise->addResult(ok);
        promise->finish();
    };

    api().me().then(this, [this, startToken, finish](QFuture<PanelAccount> answer) {
        // The account changed while the panel answered: this answer belongs to another one.
        if (token_ != startToken) return finish(false, nullptr);
        try {
            // result() rethrows the failure of the request, which is how the catch blocks below
            // are reached.
            const PanelAccount account = answer.result();
            user_ = account.user;
            channels_ = account.channels;
            error_.reset();
            // The fields are already new at this point, so when the store refuses the write, the
            // pages still show the fresh account together with the error.
            runSteps(withoutEntriesLeftInPlace(persistSteps(baseUrl_, token_, user_, channels_, selectedId_)))
                .then(this, [this, finish](QFuture<void> written) {
                    try {
                        written.waitForFinished();
                        finish(true, nullptr);
                    } catch (const SecureStoreError& e) {
                        error_ = e.description();
                        finish(false, std::current_exception());
                    } catch (...) {
                        finish(false, std::current_exception());
                    }
                });
        } catch (const ApiException& e) {
            error_ = e.message();
            // Other statuses, such as 500, keep the account and end as false with the message in
            // error_, not as a failed future. Only 401 goes on to clear the account.
            if (e.status() != 401) return finish(false, nullptr);
            runSteps(withoutEntriesLeftInPlace(clearAccountSteps())).then(this, [finish](QFuture<void> cleared) {
                try {
                    cleared.waitForFinished();
                    finish(false, nullptr);
                } catch (...) {
                    finish(false, std::current_exception());
                }
            });
        } catch (const ApiTypeError& e) {
            // An answer refused as a whole (a field past what the studio keeps, say): pages show why.
            error_ = QStringLiteral("Refresh failed: ") + e.description();
            finish(false, std::current_exception());
        } catch (...) {
            finish(false, std::current_exception());
        }
    });
    return future;
}

QFuture<void> Session::signOut() {
    PanelApi taken = api();  // still carries the token
    QList<StoreStep> steps = clearAccountSteps();
    // With a manual channel the onboarded mark stays, both in memory and in the store, since that
    // destination outlives the account.
    if (!manualChannel_) {
        onboardedMark_ = false;
        steps.append({QString::fromLatin1(kOnboardedKey), std::nullopt});
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    runSteps(steps).then(this, [this, taken, promise](QFuture<void> removed) mutable {
        std::exception_ptr failure;
        try {
            removed.waitForFinished();
        } catch (...) {
            // Held back until the logout request has ended: the store failure must not stop the
            // panel from being told, yet the caller still has to learn of it.
            failure = std::current_exception();
        }
        emit changed();
        // The panel forgets the token even when the store could not.
        taken.logout().then(this, [promise, failure] {
            if (failure) promise->setException(failure);
            promise->finish();
        });
    });
    return future;
}

QFuture<void> Session::saveManual(const Channel& channel) {
    // The fields change at once and are not put back if a write fails. The failure reaches the
    // caller through the returned future.
    manualChannel_ = channel;
    selectedId_ = channel.id;
    onboardedMark_ = true;
    const QList<StoreStep> steps = {
        {QString::fromLatin1(kManualChannelKey), compactJson(QJsonDocument(channel.toJson()))},
        {QString::fromLatin1(kSelectedChannelKey), QString::number(channel.id)},
        {QString::fromLatin1(kOnboardedKey), QStringLiteral("1")},
    };
    return runSteps(steps).then(this, [this](QFuture<void> written) {
        // Comes before waitForFinished(), which rethrows a store failure and would otherwise skip
        // the signal although the fields have changed.
        emit changed();
        written.waitForFinished();  // passes a store failure on
    });
}

QFuture<void> Session::removeManual() {
    manualChannel_.reset();
    if (selectedId_ == -1) {
        // Only the selection in memory moves, to the first account channel or to none; the single
        // step below concerns the manual entry alone.
        if (channels_.isEmpty())
            selectedId_.reset();
        else
            selectedId_ = channels_.first().id;
    }
    return runSteps({{QString::fromLatin1(kManualChannelKey), std::nullopt}}).then(this, [this](QFuture<void> removed) {
        emit changed();
        removed.waitForFinished();
    });
}

QFuture<void> Session::select(const Channel& channel) {
    // The id is not checked against the known channels; selected() falls back to the first one
    // when nothing matches.
    selectedId_ = channel.id;
    return runSteps({{QString::fromLatin1(kSelectedChannelKey), QString::number(channel.id)}})
        .then(this, [this](QFuture<void> written) {
            emit changed();
            written.waitForFinished();
        });
}
