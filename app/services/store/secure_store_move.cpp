/*
 * Copies the contents of a secrets file into another store as a chain of callbacks. moveSecrets()
 * reads the file once and turns it into a list of steps, removals before writes; runStep() sends
 * one step and goes on to the next only from that step's answer. One shared SecureStoreMove
 * travels down the chain and reaches the caller at the first failure or after the last step. Steps
 * done before a failure are not undone.
 */
#include "services/store/secure_store_move.h"

#include <memory>

namespace {

struct Step {
    QString key;
    std::optional<QString> value;  // none: remove the key
};

void runStep(const QList<Step>& steps, int index, const std::shared_ptr<SecureStoreBackend>& to,
             const std::shared_ptr<SecureStoreMove>& move, const std::function<void(const SecureStoreMove&)>& done) {
    if (index >= steps.size()) {
        move->ok = true;
        return done(*move);
    }
    const Step step = steps[index];
    auto fail = [move, done, key = step.key](const SecureStoreResult& r, const QString& what) {
        move->error = QStringLiteral("%1 \"%2\": %3").arg(what, key, r.error);
        done(*move);
    };
    if (!step.value) {
        to->remove(step.key, [=](const SecureStoreResult& r) {
            if (!r.ok) return fail(r, QStringLiteral("could not remove"));
            runStep(steps, index + 1, to, move, done);
        });
        return;
    }
    to->write(step.key, *step.value, [=](const SecureStoreResult& written) {
        if (!written.ok) return fail(written, QStringLiteral("could not write"));
        to->read(step.key, [=](const SecureStoreResult& back) {
            if (!back.ok) return fail(back, QStringLiteral("could not read back"));
            // A missing key and a changed text both end the move here, so `moved` counts confirmed
            // entries only: one removal and two entries make three steps, and `moved` ends at 2.
            if (!back.found || back.value != *step.value)
                return fail(SecureStoreResult::unavailableBecause(SecureStoreFailure::damaged,
                                                                  QStringLiteral("the keyring gave back another text")),
                            QStringLiteral("could not confirm"));
            ++move->moved;
            runStep(steps, index + 1, to, move, done);
        });
    });
}

}  // namespace

void moveSecrets(const FileSecureBackend& from, std::shared_ptr<SecureStoreBackend> to,
                 std::function<void(const SecureStoreMove&)> done) {
    auto move = std::make_shared<SecureStoreMove>();
    SecureStoreResult readFailure;
    const FileSecureBackend::Contents contents = from.contents(&readFailure);
    if (!readFailure.ok) {
        move->fileUnreadable = true;
        move->error = readFailure.error;
        return done(*move);
    }
    move->from = contents;
    QList<Step> steps;
    // A key that was removed but has an entry again is just written; its entry is the newer word.
    for (const QString& key : contents.removed)
        if (!contents.entries.contains(key)) steps.append({key, std::nullopt});
    for (auto it = contents.entries.begin(); it != contents.entries.end(); ++it) steps.append({it.key(), it.value()});
    runStep(steps, 0, to, move, done);
}
