// A read answers what the store means to hold: a change refused for a reason that passes and
// waiting to be tried again, on its way again, refused again, and finally stored, reads back as
// its text (or its absence) at every step, whatever the backend holds meanwhile. (A change on its
// way for the first time is laid over the backend's reads by the backend itself.)
#include "services/store/save_failures.h"
#include "services/store/secure_store.h"
#include "support/qt_test_app.h"

#include <QList>
#include <QMap>
#include <gtest/gtest.h>

namespace {

// A backend whose changes wait for the test to answer them; reads answer at once from `entries`.
class HeldBackend : public SecureStoreBackend {
public:
    struct Held {
        QString key;
        std::optional<QString> value;
        Done done;
    };
    struct State {
        QMap<QString, QString> entries;
        QList<Held> held;
    };
    explicit HeldBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void read(const QString& key, Done done) override {
        const auto it = state_->entries.constFind(key);
        done(it == state_->entries.constEnd() ? SecureStoreResult::done() : SecureStoreResult::foundValue(*it));
    }
    void write(const QString& key, const QString& value, Done done) override { state_->held.append({key, value, done}); }
    void remove(const QString& key, Done done) override { state_->held.append({key, std::nullopt, done}); }

private:
    std::shared_ptr<State> state_;
};

SecureStoreResult busy() {
    return SecureStoreResult::unavailableBecause(SecureStoreFailure::busy, QStringLiteral("held by another instance (test)"));
}

// What the store answers for `key` now.
std::optional<QString> readNow(SecureStore& store, const QString& key) {
    QFuture<SecureStoreResult> read = store.read(key);
    EXPECT_TRUE(waitFor(read));
    EXPECT_TRUE(read.result().ok);
    return read.result().found ? std::optional<QString>(read.result().value) : std::nullopt;
}

TEST(SecureStoreReadsTest, ARefusedChangeReadsBackAsItsValueAtEveryStepOfItsRetry) {
    qtTestApp();
    const QList<std::optional<QString>> changes{QString("new-key"), std::nullopt};
    for (const std::optional<QString>& change : changes) {
        const std::string what = change ? "a write" : "a removal";
        auto state = std::make_shared<HeldBackend::State>();
        state->entries = {{"stream_key/1", "old-key"}};
        SecureStore store(std::make_unique<HeldBackend>(state));
        store.setRetryWaits(10, 20);
        if (change)
            store.write("stream_key/1", *change);
        else
            store.remove("stream_key/1");

        ASSERT_TRUE(sleepUntil([&] { return state->held.size() == 1; }));
        // Each step runs, then a read must answer the change.
        const QList<std::pair<const char*, std::function<void()>>> steps{
            {"refused, waiting to be tried again",
             [&] {
                 ASSERT_EQ(state->held.size(), 1);
                 state->held.takeFirst().done(busy());
             }},
            {"on its way again", [&] { ASSERT_TRUE(sleepUntil([&] { return state->held.size() == 1; })); }},
            {"refused again", [&] { state->held.takeFirst().done(busy()); }},
            {"on its way a third time", [&] { ASSERT_TRUE(sleepUntil([&] { return state->held.size() == 1; })); }},
            {"stored",
             [&] {
                 const HeldBackend::Held held = state->held.takeFirst();
                 if (held.value)
                     state->entries.insert(held.key, *held.value);
                 else
                     state->entries.remove(held.key);
                 held.done(SecureStoreResult::done());
             }},
        };
        for (const auto& [step, run] : steps) {
            run();
            EXPECT_EQ(readNow(store, "stream_key/1"), change) << what << ", " << step;
        }
        SaveFailures::instance().succeeded(saved_in::kSecureStore);
    }
}

}  // namespace
