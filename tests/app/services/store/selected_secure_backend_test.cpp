// The choice between the keyring and the private file, and the move from the file into a keyring,
// with the bus's answer and the keyring stood in for (the real ones: secure_store_desktops_test).
#include "services/store/selected_secure_backend.h"

#include "app/services/account/session/failing_secure_backend.h"
#include "services/store/diagnostics.h"
#include "services/store/file_secure_backend.h"
#include "services/store/save_failures.h"
#include "services/store/secure_store.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SelectedSecureBackendTest : public ::testing::Test {
protected:
    SelectedSecureBackendTest() { qtTestApp(); }

    // A backend whose bus answers `presence` (none: never) and whose keyring is the memory one.
    std::unique_ptr<SelectedSecureBackend> make(std::optional<KeyringPresence> presence, int deadlineMs = 60000,
                                                const std::function<void(SelectedSecureBackend::Options&)>& adjust = {}) {
        SelectedSecureBackend::Options options;
        options.folder = folder;
        options.chooseDeadlineMs = deadlineMs;
        options.probe = [this, presence] {
            if (presence) return QtFuture::makeReadyFuture(*presence);
            pendingProbe = std::make_shared<QPromise<KeyringPresence>>();
            pendingProbe->start();
            return pendingProbe->future();
        };
        options.keyring = [this](const KeyringPresence&) {
            ++keyringsMade;
            return std::make_unique<FailingSecureBackend>(keyring, refused);
        };
        if (adjust) adjust(options);
        auto backend = std::make_unique<SelectedSecureBackend>(options);
        backend->whenLocationChosen([this] { ++chosen; });
        return backend;
    }

    SecureStoreResult call(SelectedSecureBackend& backend, const std::function<void(SecureStoreBackend::Done)>& request) {
        std::optional<SecureStoreResult> answer;
        request([&](const SecureStoreResult& r) { answer = r; });
        EXPECT_TRUE(sleepUntil([&] { return answer.has_value(); }));
        (void)backend;
        return answer.value_or(SecureStoreResult{});
    }
    SecureStoreResult read(SelectedSecureBackend& b, const QString& key) {
        return call(b, [&](auto done) { b.read(key, done); });
    }
    SecureStoreResult write(SelectedSecureBackend& b, const QString& key, const QString& value) {
        return call(b, [&](auto done) { b.write(key, value, done); });
    }

    void fileHolds(const QMap<QString, QString>& entries, const QStringList& removed = {}) {
        FileSecureBackend file(folder);
        int answered = 0;
        const auto done = [&answered](const SecureStoreResult& r) {
            EXPECT_TRUE(r.ok) << r.error.toStdString();
            ++answered;
        };
        for (auto it = entries.begin(); it != entries.end(); ++it) file.write(it.key(), it.value(), done);
        for (const QString& key : removed) file.remove(key, done);
        ASSERT_TRUE(sleepUntil([&] { return answered == entries.size() + removed.size(); }));
    }
    QStringList logSince(int line) const { return Diagnostics::instance().lines().mid(line); }
    int logEnd() const { return int(Diagnostics::instance().lines().size()); }

    QTemporaryDir root;
    QString folder = root.filePath("secrets");
    std::shared_ptr<MemorySecureBackend::State> keyring = std::make_shared<MemorySecureBackend::State>();
    std::shared_ptr<FailingSecureBackend::Failures> refused = std::make_shared<FailingSecureBackend::Failures>();
    std::shared_ptr<QPromise<KeyringPresence>> pendingProbe;
    int keyringsMade = 0;
    int chosen = 0;
};

const KeyringPresence kSecretService{true, false, {}};
const KeyringPresence kNoKeyring{false, false, QStringLiteral("no Secret Service on the session bus")};

TEST_F(SelectedSecureBackendTest, WithoutAKeyringThePrivateFileIsUsedAndNamed) {
    const int log = logEnd();
    auto backend = make(kNoKeyring);
    EXPECT_EQ(backend->location(), SecureStoreLocation::undecided);
    ASSERT_TRUE(write(*backend, "token", "tok").ok);
    EXPECT_EQ(backend->location(), SecureStoreLocation::privateFile);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(keyringsMade, 0);
    EXPECT_EQ(FileSecureBackend(folder).contents(nullptr).entries.value("token"), "tok");
    const QStringList lines = logSince(log);
    ASSERT_EQ(lines.filter("secure store:").size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("secure store:").first().contains(folder + "/secrets.json"));
    EXPECT_TRUE(lines.filter("secure store:").first().contains("no keyring was found"));
}

TEST_F(SelectedSecureBackendTest, RequestsWaitForTheChoiceAndKeepTheirOrder) {
    auto backend = make(std::nullopt);
    QStringList answers;
    auto note = [&](const QString& what) {
        return [&answers, what](const SecureStoreResult& r) {
            answers << what + (r.ok ? (r.found ? "=" + r.value : QString(" ok")) : QString(" failed"));
        };
    };
    backend->write("a", "1", note("write a"));
    backend->read("a", note("read a"));
    backend->remove("a", note("remove a"));
    backend->read("a", note("read a"));
    drainEvents();
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(pendingProbe);
    pendingProbe->addResult(kSecretService);
    pendingProbe->finish();
    ASSERT_TRUE(sleepUntil([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers, (QStringList{"write a ok", "read a=1", "remove a ok", "read a ok"}));
    EXPECT_EQ(backend->location(), SecureStoreLocation::keyring);
    EXPECT_EQ(keyring->requests, 4);
}

TEST_F(SelectedSecureBackendTest, NoAnswerFromTheBusInTimeMeansNoKeyring) {
    auto backend = make(std::nullopt, 50);
    EXPECT_EQ(read(*backend, "token").answer(), SecureStoreAnswer::absent);
    EXPECT_EQ(backend->location(), SecureStoreLocation::privateFile);
    // A late answer changes nothing.
    pendingProbe->addResult(kSecretService);
    pendingProbe->finish();
    drainEvents();
    EXPECT_EQ(backend->location(), SecureStoreLocation::privateFile);
    EXPECT_EQ(chosen, 1);
}

TEST_F(SelectedSecureBackendTest, TheFileMovesIntoTheKeyringOnceAndIsRemoved) {
    fileHolds({{"token", "tok-new"}, {"stream_key/1", "live_1"}}, {"user"});
    keyring->entries = {{"token", "tok-old"}, {"user", "{\"id\":1}"}, {"other", "kept"}};
    const int log = logEnd();

    auto first = make(kSecretService);
    EXPECT_EQ(read(*first, "token").value, "tok-new");
    EXPECT_EQ(first->location(), SecureStoreLocation::keyring);
    EXPECT_EQ(keyring->entries,
              (QMap<QString, QString>{{"token", "tok-new"}, {"stream_key/1", "live_1"}, {"other", "kept"}}));
    EXPECT_FALSE(FileSecureBackend(folder).exists());
    EXPECT_EQ(logSince(log).filter("moved 2 secrets from the private file").size(), 1) << logSince(log).join('\n').toStdString();

    ASSERT_TRUE(write(*first, "token", "tok-later").ok);
    const int again = logEnd();
    auto second = make(kSecretService);
    EXPECT_EQ(read(*second, "token").value, "tok-later");
    EXPECT_TRUE(logSince(again).filter("moved").isEmpty());
}

// Another instance writes the file while its secrets move: what it wrote moves right after, and
// nothing of the move stays in the file. So a later move (the next start, or the other instance's
// own look for the keyring) never writes an old text over one the keyring took since, nor brings
// back a secret removed there.
TEST_F(SelectedSecureBackendTest, AMoveNeverWritesOverWhatTheKeyringTookSince) {
    fileHolds({{"token", "tok"}, {"stream_key/1", "live_1"}, {"user", "u"}});
    FileSecureBackend other(folder);  // another instance of the studio on the same file
    bool otherWrote = false;
    keyring->refusesWrite = [&](const QString&) {
        // The move has read the file and is writing its first entry into the keyring.
        if (!otherWrote) other.write("stream_key/2", "live_2", [](const SecureStoreResult& r) { EXPECT_TRUE(r.ok); });
        otherWrote = true;
        return false;
    };
    const int log = logEnd();
    auto first = make(kSecretService);
    EXPECT_EQ(read(*first, "token").value, "tok");
    ASSERT_TRUE(otherWrote);
    keyring->refusesWrite = nullptr;
    EXPECT_EQ(first->location(), SecureStoreLocation::keyring);
    EXPECT_EQ(keyring->entries.value("stream_key/2"), "live_2") << "what the other instance wrote moved too";
    EXPECT_FALSE(FileSecureBackend(folder).exists());
    EXPECT_EQ(logSince(log).filter("moved 4 secrets from the private file").size(), 1) << logSince(log).join('\n').toStdString();

    // This instance changes one secret and removes another in the keyring; then a move runs again.
    ASSERT_TRUE(write(*first, "stream_key/1", "live_1-new").ok);
    ASSERT_TRUE(call(*first, [&](auto done) { first->remove("user", done); }).ok);
    auto later = make(kSecretService);
    EXPECT_EQ(read(*later, "stream_key/1").value, "live_1-new");
    EXPECT_FALSE(read(*later, "user").found);
    EXPECT_EQ(keyring->entries,
              (QMap<QString, QString>{{"token", "tok"}, {"stream_key/1", "live_1-new"}, {"stream_key/2", "live_2"}}));
}

// A move whose take-out was refused (another instance held the file's lock) tries it again when
// the studio quits, so that the next start finds nothing of it in the file: a key changed in the
// keyring since keeps its new text, and a removed one stays removed.
TEST_F(SelectedSecureBackendTest, ATakeOutWaitingAtQuitLeavesTheNextMoveNothingToRevert) {
    fileHolds({{"stream_key/1", "live_1"}, {"user", "u"}});
    QLockFile held(folder + "/secrets.json.lock");
    ASSERT_TRUE(held.tryLock(0));
    const auto quickLockLongTries = [](SelectedSecureBackend::Options& o) {
        o.lockWaitMs = 20;
        o.askAgainFirstMs = o.askAgainMaxMs = 3'600'000;  // the take-out's next try only at the quit
    };
    {
        SecureStore store(make(kSecretService, 60000, quickLockLongTries));
        const QFuture<SecureStoreResult> moved = store.read("stream_key/1");
        ASSERT_TRUE(waitFor(moved));
        EXPECT_EQ(moved.result().value, "live_1");
        EXPECT_EQ(store.location(), SecureStoreLocation::keyring);
        ASSERT_TRUE(FileSecureBackend(folder).exists()) << "taken out while the lock was held";
        ASSERT_TRUE(waitFor(store.write("stream_key/1", "live_1-new")));
        ASSERT_TRUE(waitFor(store.remove("user")));
        held.unlock();
        EXPECT_EQ(store.finishAtQuit(QDeadlineTimer(kHangMs)), QStringList());
        EXPECT_FALSE(FileSecureBackend(folder).exists());
    }

    auto next = make(kSecretService);
    EXPECT_EQ(read(*next, "stream_key/1").value, "live_1-new");
    EXPECT_EQ(read(*next, "user").answer(), SecureStoreAnswer::absent);
    EXPECT_EQ(keyring->entries, (QMap<QString, QString>{{"stream_key/1", "live_1-new"}}));
}

// Far longer than any quit step: a keyring that does not answer before the studio closes.
constexpr int kNeverMs = 3'600'000;

// A change the file refused while another instance held its lock waits for its next try; a keyring
// takes over meanwhile. The quit step hands the change to the keyring and waits for its answer:
// stored when the keyring answers in time, else named in the log and answered.
TEST_F(SelectedSecureBackendTest, AHeldChangeHandedToAKeyringAtTheQuitIsStoredOrNamed) {
    for (const bool answersInTime : {true, false}) {
        const std::string what = answersInTime ? "the keyring answers in time" : "the keyring answers too late";
        QTemporaryDir home;
        folder = home.filePath("secrets");
        keyring->entries.clear();
        keyring->answerDelayMs = answersInTime ? 50 : kNeverMs;
        bool keyringThere = false;
        SecureStore store(make(kNoKeyring, 60000, [&keyringThere](SelectedSecureBackend::Options& o) {
            o.lockWaitMs = 20;
            o.askAgainFirstMs = o.askAgainMaxMs = 3'600'000;
            o.probe = [&keyringThere] { return QtFuture::makeReadyFuture(keyringThere ? kSecretService : kNoKeyring); };
        }));
        store.setRetryWaits(3'600'000, 3'600'000);  // no try of its own before the quit
        ASSERT_TRUE(QDir().mkpath(folder)) << what;
        QLockFile held(folder + "/secrets.json.lock");
        ASSERT_TRUE(held.tryLock(0)) << what;
        const QFuture<SecureStoreResult> refused = store.write("stream_key/1", "live_1");
        ASSERT_TRUE(waitFor(refused)) << what;
        ASSERT_EQ(refused.result().failure, SecureStoreFailure::busy) << what;
        keyringThere = true;
        ASSERT_TRUE(waitFor(store.lookForKeyringAgain())) << what;
        ASSERT_EQ(store.location(), SecureStoreLocation::keyring) << what;
        held.unlock();
        const int log = logEnd();

        const QStringList notStored = store.finishAtQuit(QDeadlineTimer(answersInTime ? kHangMs : 100));

        if (answersInTime) {
            EXPECT_TRUE(notStored.isEmpty()) << what;
            EXPECT_EQ(keyring->entries.value("stream_key/1"), "live_1") << what;
        } else {
            EXPECT_EQ(notStored, QStringList{"stream_key/1"}) << what;
            EXPECT_EQ(logSince(log).filter("1 changes could not be stored before the studio closed and are not saved "
                                           "(stream_key/1)").size(),
                      1)
                << what << logSince(log).join('\n').toStdString();
        }
        EXPECT_FALSE(FileSecureBackend(folder).exists()) << what << ": the change never went into a file";
        SaveFailures::instance().succeeded(saved_in::kSecureStore);
    }
}

// A change asked while the private file's secrets move into a keyring waits for the move; at the
// quit it is carried out into the keyring once the move ends, or named when the keyring answers
// too late.
TEST_F(SelectedSecureBackendTest, AChangeAskedDuringAMoveIsStoredOrNamedAtTheQuit) {
    for (const bool answersInTime : {true, false}) {
        const std::string what = answersInTime ? "the keyring answers in time" : "the keyring answers too late";
        QTemporaryDir home;
        folder = home.filePath("secrets");
        keyring->entries.clear();
        keyring->answerDelayMs = 0;
        fileHolds({{"token", "tok"}, {"user", "u"}});
        keyring->answerDelayMs = answersInTime ? 20 : kNeverMs;
        SecureStore store(make(kSecretService, 60000, [](SelectedSecureBackend::Options& o) {
            o.askAgainFirstMs = o.askAgainMaxMs = 3'600'000;
        }));
        const QFuture<SecureStoreResult> first = store.read("user");  // starts the choice, and the move
        const QFuture<SecureStoreResult> changed = store.write("token", "tok-new");
        ASSERT_FALSE(changed.isFinished()) << what;
        const int log = logEnd();

        const QStringList notStored = store.finishAtQuit(QDeadlineTimer(answersInTime ? kHangMs : 200));

        if (answersInTime) {
            EXPECT_TRUE(notStored.isEmpty()) << what;
            EXPECT_EQ(keyring->entries, (QMap<QString, QString>{{"token", "tok-new"}, {"user", "u"}})) << what;
            EXPECT_FALSE(FileSecureBackend(folder).exists()) << what;
            EXPECT_TRUE(first.isFinished() && first.result().value == "u") << what;
        } else {
            EXPECT_EQ(notStored, QStringList{"token"}) << what;
            EXPECT_EQ(logSince(log).filter("1 changes could not be stored before the studio closed and are not saved "
                                           "(token)").size(),
                      1)
                << what << logSince(log).join('\n').toStdString();
            EXPECT_EQ(FileSecureBackend(folder).contents(nullptr).entries.value("token"), "tok") << what;
        }
    }
}

// Another instance moved the private file into a keyring that this one could not reach at its
// start: the file is gone at the next request. The keyring is asked at once, and meanwhile nothing
// reads as absent nor is written into a new file (which a later move would carry over the
// keyring's newer texts); while no keyring answers, requests answer unavailable.
TEST_F(SelectedSecureBackendTest, AFileMovedAwayByAnotherInstanceNeverReadsAsAbsent) {
    for (const bool keyringAnswers : {true, false}) {
        const std::string what = keyringAnswers ? "the keyring answers" : "no keyring answers";
        QTemporaryDir home;
        bool answers = false;
        SelectedSecureBackend::Options options;
        options.folder = home.filePath("secrets");
        options.askAgainFirstMs = options.askAgainMaxMs = 3'600'000;
        options.probe = [&answers] {
            return QtFuture::makeReadyFuture(answers ? KeyringPresence{true, false, {}}
                                                     : KeyringPresence{false, false, "the Secret Service did not answer in time"});
        };
        options.keyring = [this](const KeyringPresence&) { return std::make_unique<FailingSecureBackend>(keyring, refused); };
        keyring->entries.clear();
        SelectedSecureBackend backend(options);
        ASSERT_TRUE(write(backend, "lock_hash", "digest").ok) << what;
        ASSERT_EQ(read(backend, "lock_hash").value, "digest") << what;
        ASSERT_EQ(backend.location(), SecureStoreLocation::privateFile) << what;

        // The other instance's move: its entries into the keyring, then the file removed.
        keyring->entries = {{"lock_hash", "digest"}};
        ASSERT_TRUE(QFile::remove(options.folder + "/secrets.json")) << what;
        answers = keyringAnswers;

        const SecureStoreResult pin = read(backend, "lock_hash");
        const SecureStoreResult written = write(backend, "token", "tok");
        if (keyringAnswers) {
            EXPECT_EQ(pin.value, "digest") << what;
            EXPECT_TRUE(written.ok) << what;
            EXPECT_EQ(keyring->entries.value("token"), "tok") << what;
            EXPECT_EQ(backend.location(), SecureStoreLocation::keyring) << what;
        } else {
            EXPECT_EQ(pin.answer(), SecureStoreAnswer::unavailable) << what;
            EXPECT_EQ(written.failure, SecureStoreFailure::busy) << what;
            EXPECT_EQ(read(backend, "lock_hash").answer(), SecureStoreAnswer::unavailable) << what << ": asked again";
        }
        EXPECT_FALSE(QFile::exists(options.folder + "/secrets.json")) << what;
    }
}

// A start whose first question to the keyring timed out, while another instance moved the file
// there: the requests that waited for that choice read what the keyring holds once it answers
// (found), and never as absent from the file that went; until it answers they are unavailable.
TEST_F(SelectedSecureBackendTest, AFileGoneWhenTheFirstQuestionTimesOutNeverReadsAsAbsent) {
    for (const bool keyringAnswers : {true, false}) {
        const std::string what = keyringAnswers ? "the keyring answers when asked again" : "no keyring answers";
        fileHolds({{"lock_hash", "digest"}});
        keyring->entries.clear();
        bool answers = false;
        int asked = 0;
        auto backend = make(std::nullopt, 60000, [&](SelectedSecureBackend::Options& options) {
            options.askAgainFirstMs = options.askAgainMaxMs = 3'600'000;
            options.probe = [&, this] {
                // The first question never answers in time; the next ones answer as `answers` says.
                if (asked++ == 0) {
                    pendingProbe = std::make_shared<QPromise<KeyringPresence>>();
                    pendingProbe->start();
                    return pendingProbe->future();
                }
                return QtFuture::makeReadyFuture(answers ? kSecretService : kNoKeyring);
            };
            options.chooseDeadlineMs = 50;
        });
        std::optional<SecureStoreResult> pin;
        backend->read("lock_hash", [&pin](const SecureStoreResult& r) { pin = r; });
        // The other instance's move, while this one waits for the keyring's first answer.
        keyring->entries = {{"lock_hash", "digest"}};
        ASSERT_TRUE(QFile::remove(folder + "/secrets.json")) << what;
        answers = keyringAnswers;

        ASSERT_TRUE(sleepUntil([&] { return pin.has_value(); })) << what;
        if (keyringAnswers) {
            EXPECT_EQ(pin->answer(), SecureStoreAnswer::found) << what;
            EXPECT_EQ(pin->value, "digest") << what;
            EXPECT_EQ(backend->location(), SecureStoreLocation::keyring) << what;
        } else {
            EXPECT_EQ(pin->answer(), SecureStoreAnswer::unavailable) << what;
            EXPECT_EQ(read(*backend, "lock_hash").answer(), SecureStoreAnswer::unavailable) << what << ": asked again";
        }
        EXPECT_FALSE(QFile::exists(folder + "/secrets.json")) << what;
        pendingProbe.reset();
    }
}

TEST_F(SelectedSecureBackendTest, AMoveThatFailsLeavesTheFileInUse) {
    fileHolds({{"token", "tok"}, {"stream_key/1", "live_1"}});
    const QByteArray before = [&] {
        QFile f(folder + "/secrets.json");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    refused->refusedKeys.insert("token");
    const int log = logEnd();

    auto backend = make(kSecretService);
    EXPECT_EQ(read(*backend, "token").value, "tok");
    EXPECT_EQ(backend->location(), SecureStoreLocation::privateFile);
    QFile f(folder + "/secrets.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    const QStringList lines = logSince(log);
    EXPECT_EQ(lines.filter("failed").size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("failed").first().contains("the file stays"));

    // What is written meanwhile goes to the file, and moves at a later start.
    ASSERT_TRUE(write(*backend, "selected_channel", "-1").ok);
    EXPECT_FALSE(keyring->entries.contains("selected_channel"));
    refused->refusedKeys.clear();
    auto later = make(kSecretService);
    EXPECT_EQ(read(*later, "selected_channel").value, "-1");
    EXPECT_EQ(later->location(), SecureStoreLocation::keyring);
    EXPECT_EQ(keyring->entries.value("token"), "tok");
    EXPECT_FALSE(FileSecureBackend(folder).exists());
}

TEST_F(SelectedSecureBackendTest, ADamagedFileIsLeftAsItIsAndTheKeyringUsed) {
    QDir().mkpath(folder);
    QFile f(folder + "/secrets.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{damaged");
    f.close();
    const int log = logEnd();

    auto backend = make(kSecretService);
    ASSERT_TRUE(write(*backend, "token", "tok").ok);
    EXPECT_EQ(backend->location(), SecureStoreLocation::keyring);
    EXPECT_EQ(keyring->entries.value("token"), "tok");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{damaged");
    EXPECT_EQ(logSince(log).filter("is left as it is").size(), 1) << logSince(log).join('\n').toStdString();
}

// The file chosen because the keyring did not answer at start is not final: once the keyring
// answers, asked again (the lock page's "Try again") or by the backend's own question in the
// background, the file's entries move into it and the keyring's own entries can be read.
TEST_F(SelectedSecureBackendTest, AKeyringThatAnswersLaterTakesTheFileOver) {
    for (const bool inBackground : {false, true}) {
        const std::string what = inBackground ? "in the background" : "asked again";
        QTemporaryDir home;
        bool answers = false;
        SelectedSecureBackend::Options options;
        options.folder = home.filePath("secrets");
        // Asked in the background only in that case, and then at once.
        options.askAgainFirstMs = inBackground ? 10 : 3'600'000;
        options.askAgainMaxMs = inBackground ? 20 : 3'600'000;
        options.probe = [&answers] {
            return QtFuture::makeReadyFuture(answers ? KeyringPresence{true, false, {}}
                                                     : KeyringPresence{false, false, "the Secret Service did not answer in time"});
        };
        options.keyring = [this](const KeyringPresence&) { return std::make_unique<FailingSecureBackend>(keyring, refused); };
        SelectedSecureBackend backend(options);
        int chosenNow = 0;
        backend.whenLocationChosen([&chosenNow] { ++chosenNow; });
        keyring->entries = {{"lock_hash", "digest"}};

        ASSERT_TRUE(write(backend, "manual_channel", "m").ok) << what;
        EXPECT_EQ(backend.location(), SecureStoreLocation::privateFile) << what;
        EXPECT_FALSE(read(backend, "lock_hash").found) << what;
        bool settled = false;
        backend.lookForKeyringAgain([&settled] { settled = true; });
        ASSERT_TRUE(sleepUntil([&] { return settled; })) << what;
        EXPECT_EQ(backend.location(), SecureStoreLocation::privateFile) << what;

        answers = true;
        if (inBackground) {
            EXPECT_TRUE(sleepUntil([&] { return backend.location() == SecureStoreLocation::keyring; })) << what;
        } else {
            settled = false;
            backend.lookForKeyringAgain([&settled] { settled = true; });
            ASSERT_TRUE(sleepUntil([&] { return settled; })) << what;
        }
        EXPECT_EQ(backend.location(), SecureStoreLocation::keyring) << what;
        EXPECT_EQ(chosenNow, 2) << what;
        EXPECT_EQ(keyring->entries.value("manual_channel"), "m") << what;
        EXPECT_EQ(read(backend, "lock_hash").value, "digest") << what;
        EXPECT_FALSE(QFile::exists(options.folder + "/secrets.json")) << what;
    }
}

}  // namespace
