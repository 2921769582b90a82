// The secure store's quit step over a keyring that answers only after a delay, one request at a
// time: what was asked before the quit is carried out before the step returns, or named in the
// log and answered when the step's deadline passes first.
#include "services/store/secure_store.h"

#include "services/store/diagnostics.h"
#include "services/store/save_failures.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

struct QuitCase {
    const char* name;
    int answerDelayMs;  // the keyring's delay before each answer
    int deadlineMs;     // the quit step's bound
    // Writes (key, text) and removals (key, none), asked in this order just before the quit.
    QList<std::pair<QString, std::optional<QString>>> changes;
    QSet<QString> refused;  // the keyring refuses writes of these
    QMap<QString, QString> storedAfter;
    QStringList notStored;
};

// Far longer than any quit step: the keyring that never answers in time.
constexpr int kNeverMs = 3'600'000;

TEST(SecureStoreQuitTest, ChangesOnTheirWayToTheKeyringAreStoredOrNamed) {
    qtTestApp();
    const QMap<QString, QString> before{{"lock_hash", "old-digest"}, {"token", "tok-old"}};
    const QList<QuitCase> cases{
        {"a change asked just before the quit", 50, kHangMs, {{"token", QString("tok-new")}}, {}, {{"lock_hash", "old-digest"}, {"token", "tok-new"}}, {}},
        {"changes queued behind a slow first one",
         50,
         kHangMs,
         {{"stream_key/1", QString("live_1")}, {"stream_key/2", QString("live_2")}, {"lock_hash", std::nullopt}},
         {},
         {{"stream_key/1", "live_1"}, {"stream_key/2", "live_2"}, {"token", "tok-old"}},
         {}},
        {"a keyring that answers after the deadline",
         kNeverMs,
         100,
         {{"stream_key/1", QString("live_1")}, {"lock_hash", std::nullopt}},
         {},
         before,
         {"lock_hash", "stream_key/1"}},
        {"a change the keyring refuses during the quit",
         50,
         kHangMs,
         {{"stream_key/1", QString("live_1")}, {"token", QString("tok-new")}},
         {"stream_key/1"},
         {{"lock_hash", "old-digest"}, {"token", "tok-new"}},
         {"stream_key/1"}},
    };
    for (const QuitCase& c : cases) {
        auto keyring = std::make_shared<MemorySecureBackend::State>();
        keyring->entries = before;
        keyring->answerDelayMs = c.answerDelayMs;
        keyring->refusesWrite = [refused = c.refused](const QString& key) { return refused.contains(key); };
        SecureStore store(std::make_unique<MemorySecureBackend>(keyring));
        QList<QStringList> told;
        QObject::connect(&store, &SecureStore::notStoredAtQuit, [&told](const QStringList& keys) { told.append(keys); });
        for (const auto& [key, value] : c.changes) {
            if (value)
                store.write(key, *value);
            else
                store.remove(key);
        }
        const int log = int(Diagnostics::instance().lines().size());

        const QStringList notStored = store.finishAtQuit(QDeadlineTimer(c.deadlineMs));

        EXPECT_EQ(keyring->entries, c.storedAfter) << c.name;
        EXPECT_EQ(notStored, c.notStored) << c.name;
        EXPECT_EQ(told, QList<QStringList>{c.notStored}) << c.name;
        const QStringList lines = Diagnostics::instance().lines().mid(log).filter("before the studio closed");
        if (c.notStored.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << c.name << ": " << lines.join('\n').toStdString();
        } else {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].contains(QStringLiteral("%1 changes could not be stored before the studio closed and are "
                                                         "not saved (%2)")
                                              .arg(c.notStored.size())
                                              .arg(c.notStored.join(", "))))
                << c.name << ": " << lines[0].toStdString();
        }
        SaveFailures::instance().succeeded(saved_in::kSecureStore);
    }
}

// A change whose answer asks for the next one (a caller that keeps one write of a key under way
// and asks the newer text once it is answered) is waited for too.
TEST(SecureStoreQuitTest, AChangeAskedByAnAnswerDuringTheQuitIsWaitedFor) {
    qtTestApp();
    auto keyring = std::make_shared<MemorySecureBackend::State>();
    keyring->answerDelayMs = 50;
    SecureStore store(std::make_unique<MemorySecureBackend>(keyring));
    store.write("stream_key/1", "live_1").then(&store, [&store](const SecureStoreResult&) {
        store.write("stream_key/1", "live_1-newer");
    });
    EXPECT_EQ(store.finishAtQuit(QDeadlineTimer(kHangMs)), QStringList());
    EXPECT_EQ(keyring->entries.value("stream_key/1"), "live_1-newer");
}

}  // namespace
