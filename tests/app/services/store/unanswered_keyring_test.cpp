// A keyring that took the secrets at an earlier start and does not answer this start's first
// question in time is not taken for an empty one: reads answer what is known or "unavailable",
// the lock stays closed without counting a wrong PIN, changes asked meanwhile are kept and carried
// out once it answers, and none of them is carried over a later change made in the keyring by
// another window. The keyring is the in-memory stand-in, the bus's answer a promise the test
// keeps: what "too late" means comes from the backend's own deadline, not the machine's speed.
#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/store/secrets_journal.h"
#include "services/store/secure_store.h"
#include "services/store/selected_secure_backend.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kNeverMs = 3'600'000;
// The quit step's bound in these tests.
constexpr int kQuitMs = 400;
const KeyringPresence kSecretService{true, false, {}};

QByteArray fixedSalt(int count) { return QByteArray(count, '\x5a'); }

// One profile's secrets folder and the keyring its windows share.
class UnansweredKeyringTest : public ::testing::Test {
protected:
    UnansweredKeyringTest() { qtTestApp(); }

    // How the keyring answers a window's questions on the bus.
    enum class Answers {
        atOnce,
        lateToTheFirstQuestion,  // only when the test keeps the promise, long after the choice's deadline
        whenAskedAgain,          // "did not answer in time" until `answersNow`; never asked in the background
        inTheBackground,         // the same, asked again in the background every few milliseconds
    };

    std::unique_ptr<SelectedSecureBackend> backend(Answers answers) {
        SelectedSecureBackend::Options options;
        options.folder = folder;
        options.chooseDeadlineMs = 20;
        options.askAgainFirstMs = options.askAgainMaxMs = answers == Answers::inTheBackground ? 10 : kNeverMs;
        options.probe = [this, answers] {
            if (answers == Answers::atOnce || answersNow) return QtFuture::makeReadyFuture(kSecretService);
            if (answers == Answers::lateToTheFirstQuestion) {
                late = std::make_shared<QPromise<KeyringPresence>>();
                late->start();
                return late->future();
            }
            return QtFuture::makeReadyFuture(KeyringPresence{false, false, "the Secret Service did not answer in time", true});
        };
        options.keyring = [state = keyring](const KeyringPresence&) { return std::make_unique<MemorySecureBackend>(state); };
        return std::make_unique<SelectedSecureBackend>(options);
    }

    // A window as the program makes it: its store keeps what it could not carry out in the folder.
    std::unique_ptr<SecureStore> window(Answers answers = Answers::atOnce) {
        return std::make_unique<SecureStore>(backend(answers), folder);
    }

    static SecureStoreResult answer(QFuture<SecureStoreResult> request) {
        EXPECT_TRUE(waitFor(request));
        return request.isFinished() ? request.result() : SecureStoreResult{};
    }

    QTemporaryDir home;
    QString folder = home.filePath("secrets");
    std::shared_ptr<MemorySecureBackend::State> keyring = std::make_shared<MemorySecureBackend::State>();
    std::shared_ptr<QPromise<KeyringPresence>> late;
    bool answersNow = false;
};

// The keyring answers at last: to the first question, to the lock page's "Try again", or to the
// store's own question in the background.
TEST_F(UnansweredKeyringTest, AKeyringThatAnswersAfterTheChoiceIsNeverReadAsEmpty) {
    for (const Answers answers : {Answers::lateToTheFirstQuestion, Answers::whenAskedAgain, Answers::inTheBackground}) {
        SCOPED_TRACE(int(answers));
        QTemporaryDir rowHome;
        folder = rowHome.filePath("secrets");
        keyring = std::make_shared<MemorySecureBackend::State>();
        answersNow = false;
        late.reset();
        MemoryPinMarker marker;
        // An earlier start, on the keyring: a stream key and the PIN.
        {
            auto store = window();
            AppLock lock(store.get(), nullptr, fixedSalt, &marker);
            ASSERT_TRUE(waitFor(lock.load()));
            ASSERT_TRUE(waitFor(lock.setPin("2468")));
            ASSERT_TRUE(answer(store->write("stream_key/1", "live-key")).ok);
            ASSERT_TRUE(store->finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        }
        ASSERT_TRUE(marker.isSet());

        // This start: the keyring does not answer in time.
        auto store = window(answers);
        AppLock lock(store.get(), nullptr, fixedSalt, &marker);
        ASSERT_TRUE(waitFor(lock.load()));
        EXPECT_TRUE(lock.locked());
        EXPECT_TRUE(lock.storeUnreadable());
        for (const QString key : {"stream_key/1", AppLock::kSaltKey, AppLock::kHashKey, "user"})
            EXPECT_EQ(answer(store->read(key)).answer(), SecureStoreAnswer::unavailable) << key.toStdString();

        // The right PIN cannot be checked yet: refused without counting a wrong PIN.
        QFuture<bool> early = lock.verify("2468");
        ASSERT_TRUE(waitFor(early));
        EXPECT_TRUE(lock.locked());
        EXPECT_EQ(lock.failures(), 0);

        // A change asked meanwhile is accepted and reads back.
        QFuture<SecureStoreResult> written = store->write("stream_key/2", "new-key");
        EXPECT_EQ(answer(store->read("stream_key/2")).value, "new-key");
        EXPECT_FALSE(keyring->entries.contains("stream_key/2"));
        // Kept owner-only at once, not only at a quit that may never come.
        const auto kept = [&] {
            QList<secrets_journal::Entry> entries;
            secrets_journal::load(folder, &entries);
            return entries.size() == 1 && entries.first().key == "stream_key/2" && entries.first().value == "new-key";
        };
        EXPECT_TRUE(sleepUntil(kept));

        answersNow = true;
        if (answers == Answers::lateToTheFirstQuestion) {
            ASSERT_TRUE(late);
            late->addResult(kSecretService);
            late->finish();
        } else if (answers == Answers::whenAskedAgain) {
            ASSERT_TRUE(waitFor(lock.load()));
        }
        EXPECT_TRUE(sleepUntil([&] { return store->location() == SecureStoreLocation::keyring; }));
        EXPECT_TRUE(sleepUntil([&] { return !lock.storeUnreadable(); }));
        QFuture<bool> opened = lock.verify("2468");
        ASSERT_TRUE(waitFor(opened));
        EXPECT_TRUE(opened.result());
        EXPECT_FALSE(lock.locked());
        EXPECT_EQ(lock.failures(), 0);
        EXPECT_EQ(answer(store->read("stream_key/1")).value, "live-key");
        EXPECT_TRUE(sleepUntil([&] { return keyring->entries.value("stream_key/2") == "new-key"; }));
        EXPECT_TRUE(store->finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        EXPECT_FALSE(secrets_journal::isThere(folder)) << "dropped once stored";
    }
}

// Window A starts while the keyring does not answer, changes a key and quits; window B, on the
// keyring all along, changes the same key later; the next start reads B's change.
TEST_F(UnansweredKeyringTest, AChangeKeptWhileTheKeyringWasSlowNeverOverwritesALaterOne) {
    struct Row {
        const char* name;
        std::optional<QString> a;  // none: a removal
        std::optional<QString> b;
    };
    for (const Row& row : {Row{"write, then write", QString("a-key"), QString("b-key")},
                           Row{"write, then remove", QString("a-key"), std::nullopt},
                           Row{"remove, then write", std::nullopt, QString("b-key")}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowHome;
        folder = rowHome.filePath("secrets");
        keyring = std::make_shared<MemorySecureBackend::State>();
        {
            auto first = window();
            ASSERT_TRUE(answer(first->write("stream_key/1", "first-key")).ok);
            ASSERT_TRUE(first->finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        }
        auto b = window();
        ASSERT_EQ(answer(b->read("stream_key/1")).value, "first-key");
        {
            auto a = window(Answers::lateToTheFirstQuestion);
            QFuture<SecureStoreResult> asked = row.a ? a->write("stream_key/1", *row.a) : a->remove("stream_key/1");
            drainEvents();
            a->finishAtQuit(QDeadlineTimer(kQuitMs));
        }
        // B's change is asked once the clock has moved on.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(sleepUntil([now] { return QDateTime::currentMSecsSinceEpoch() > now; }));
        ASSERT_TRUE(answer(row.b ? b->write("stream_key/1", *row.b) : b->remove("stream_key/1")).ok);
        EXPECT_TRUE(b->finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        b.reset();

        auto next = window();
        const SecureStoreResult read = answer(next->read("stream_key/1"));
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.found, row.b.has_value());
        EXPECT_EQ(read.value, row.b.value_or(QString()));
        EXPECT_TRUE(next->finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        EXPECT_EQ(keyring->entries.value("stream_key/1"), row.b.value_or(QString()));
        EXPECT_EQ(keyring->entries.contains("stream_key/1"), row.b.has_value());
    }
}

}  // namespace
