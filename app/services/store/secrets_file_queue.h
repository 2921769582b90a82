// The requests of one private secrets file in this process, shared by every FileSecureBackend of
// that file: reads on one worker queue, changes and take-outs on another, so that a read never
// waits behind a change waiting for the lock file.
//
// A change asked waits in `asked` until a write of the file takes it: the changes asked while one
// write waits for the lock join it, so that a lock held elsewhere costs them one wait together.
// Until it is answered, a change is laid over what a read finds in the file, unless the write
// will refuse it for good (secrets_file::makeChange): those never read as stored. A change waits
// here from the moment it is handed to the file until its write answers it; what clears the queue
// at the quit is finish(). A change the file refused waits elsewhere: in the retries of the store
// that asked (SecureStore), and requests made while the store chooses where the entries live or
// moves them into a keyring wait in its backend (SelectedSecureBackend) until that is settled.
#pragma once

#include "services/store/secrets_file.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace work {
class SerialQueue;
}

class SecretsFileQueue : public std::enable_shared_from_this<SecretsFileQueue> {
public:
    using Answer = std::function<void(const SecureStoreResult&)>;  // safe from any thread

    // The queue of the file in `folder`: one for all backends of that file in the process.
    static std::shared_ptr<SecretsFileQueue> of(const QString& folder);
    explicit SecretsFileQueue(QString folder);

    // Answers with the entry under `key` as the file holds it, the changes not yet written laid over.
    void read(const QString& key, Answer answer);
    // Asks for `change`, waiting at most `lockWaitMs` for the lock file.
    void change(const secrets_file::Change& change, int lockWaitMs, Answer answer);
    // Takes what a move carried out of the file after the changes asked before it.
    void takeOut(const secrets_file::Contents& moved, int lockWaitMs,
                 std::function<void(const SecureStoreResult&, bool left)> done);
    // Runs `then` on a worker once every change and read asked before it has been carried out.
    void afterQueued(std::function<void()> then);
    // Runs `work` on the changes' worker after what was asked before it, with the end of its wait
    // for the lock file (`lockWaitMs` from then, sooner once the application quits): the journal
    // of changes kept across a quit (secrets_journal.h) is updated there.
    void post(int lockWaitMs, std::function<void(const QDeadlineTimer&)> work);
    // Carries out what is queued before returning, a lock held elsewhere costing at most one more
    // wait of `lockWaitMs` in all from the first call (the application quits).
    void finish(int lockWaitMs);

private:
    struct Asked {
        secrets_file::Change change;
        Answer answer;
        bool fileWasThere = false;  // the file was there when the change was asked
    };
    // The end of a wait for the lock that starts now.
    QDeadlineTimer lockDeadline(int waitMs);
    // The changes asked so far and not yet answered, in the order asked.
    std::vector<secrets_file::Change> notWritten();
    // One write of the file for every change asked until the lock is had (or not).
    void write(int lockWaitMs);

    const QString folder_;
    std::shared_ptr<work::SerialQueue> reads_;
    std::shared_ptr<work::SerialQueue> writes_;

    QMutex mutex_;
    std::vector<Asked> asked_;                        // not yet taken by a write of the file; guarded by mutex_
    std::vector<secrets_file::Change> writing_;       // taken by the write under way, until answered; guarded by mutex_
    bool writePosted_ = false;                        // a write of the file will take asked_; guarded by mutex_
    QDeadlineTimer quitBy_{QDeadlineTimer::Forever};  // the application is quitting; guarded by mutex_
};
