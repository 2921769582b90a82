// The quit sequence's own steps, run with real parts: the program's thread pools kept busy, a
// secure store whose keyring answers late, a stores' flush and a counted core shutdown. Each part
// records when it acts, so that a step left out or moved fails here: the secrets are stored before
// the stores' flush, the pools drop what they have not started and finish what runs after it, and
// the core is shut down last, once nothing runs that may be inside it.
#include "services/store/preference_store.h"
#include "services/store/quit_flushes.h"
#include "services/store/secure_store.h"
#include "services/work/work_pools.h"
#include "support/memory_secure_backend.h"
#include "support/preference_folder.h"
#include "support/qt_test_app.h"
#include "ui/shell/quit_path.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRunnable>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// What the parts did, in the order they did it (from any thread).
class Calls {
public:
    void add(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_.append(call);
    }
    QStringList all() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

private:
    mutable QMutex mutex_;
    QStringList calls_;
};

// A keyring that answers through the event loop after a delay (MemorySecureBackend), telling
// `calls` once it carried a change out.
class RecordingBackend : public SecureStoreBackend {
public:
    RecordingBackend(std::shared_ptr<MemorySecureBackend::State> state, Calls& calls)
        : inner_(std::move(state)), calls_(calls) {}
    void read(const QString& key, Done done) override { inner_.read(key, std::move(done)); }
    void write(const QString& key, const QString& value, Done done) override {
        inner_.write(key, value, [this, key, done](const SecureStoreResult& result) {
            calls_.add(QStringLiteral("secret stored: ") + key);
            done(result);
        });
    }
    void remove(const QString& key, Done done) override {
        inner_.remove(key, [this, key, done](const SecureStoreResult& result) {
            calls_.add(QStringLiteral("secret removed: ") + key);
            done(result);
        });
    }

private:
    MemorySecureBackend inner_;
    Calls& calls_;
};

// Keeps every thread of `pool` busy, with one more task queued behind them. The busy tasks end
// once the queued one is dropped unstarted (a pool's clear() deletes what it drops) or once the
// core is shut down (so that a sequence without its pool step still ends), a hang bound aside.
class BusyPool {
public:
    BusyPool(QString name, QThreadPool& pool, Calls& calls) : name_(std::move(name)), pool_(pool), calls_(calls) {
        threads_ = pool.maxThreadCount();
        for (int i = 0; i < threads_; ++i) {
            pool.start([this] {
                std::unique_lock lock(mutex_);
                ++started_;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::milliseconds(kHangMs), [this] { return dropped_ || released_; });
                if (++ended_ == threads_) calls_.add(name_ + QStringLiteral(" tasks ended"));
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(kHangMs), [this] { return started_ == threads_; });
        allStarted_ = started_ == threads_;
        lock.unlock();
        pool.start(new Queued(*this));
    }
    ~BusyPool() {
        release();
        pool_.waitForDone(kHangMs);
    }
    BusyPool(const BusyPool&) = delete;
    BusyPool& operator=(const BusyPool&) = delete;

    bool allStarted() const { return allStarted_; }
    bool queuedRan() {
        std::lock_guard lock(mutex_);
        return queuedRan_;
    }
    bool stillRunning() {
        std::lock_guard lock(mutex_);
        return ended_ < threads_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    class Queued : public QRunnable {
    public:
        explicit Queued(BusyPool& owner) : owner_(owner) { setAutoDelete(true); }
        ~Queued() override {
            std::lock_guard lock(owner_.mutex_);
            if (!owner_.queuedRan_) owner_.dropped_ = true;
            owner_.changed_.notify_all();
        }
        void run() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.queuedRan_ = true;
            owner_.calls_.add(owner_.name_ + QStringLiteral(" queued task ran"));
        }

    private:
        BusyPool& owner_;
    };

    QString name_;
    QThreadPool& pool_;
    Calls& calls_;
    int threads_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int ended_ = 0;
    bool allStarted_ = false;
    bool dropped_ = false;
    bool released_ = false;
    bool queuedRan_ = false;
};

// What the sequence wrote on standard error while `run` ran.
template <typename Run>
QString standardErrorOf(Run run) {
    QTemporaryFile captured;
    if (!captured.open()) return QStringLiteral("(standard error not captured)");
    std::fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    captured.seek(0);
    return QString::fromUtf8(captured.readAll());
}

// The pools' tasks end together once their queued tasks are dropped: their ends are compared in
// the order of the pools' names.
QStringList poolsInNameOrder(QStringList calls) {
    const auto isPoolEnd = [](const QString& call) { return call.endsWith(QStringLiteral(" tasks ended")); };
    for (auto first = calls.begin(); first != calls.end();) {
        auto last = std::find_if_not(first, calls.end(), isPoolEnd);
        std::sort(first, last);
        first = last == first ? last + 1 : last;
    }
    return calls;
}

enum Pools : unsigned {
    noPool = 0,
    graphicsPool = 1,
    backgroundPool = 2,
    monitorsPool = 4,
    animationPool = 8,
    globalPool = 16,
    everyPool = 31,
};

enum class Keyring {
    none,      // no secrets step
    inTime,    // a stream key's change waits; the keyring answers within the step's bound
    tooLate,   // a stream key's change waits; the keyring answers only after the step's bound
    tooLateUnkept,  // the same, and the change cannot be kept for the next start (its folder cannot be made)
};

struct QuitCase {
    const char* name;
    Keyring keyring;
    unsigned pools;
    bool nativeCore;
    bool finishes;             // runQuitSequence's answer
    QStringList calls;         // what the parts did, in order
    const char* standardError; // a line the sequence writes on standard error ("": none)
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }
};

const QString kStreamKey = QStringLiteral("streamkey.d1");
// A keyring answer that comes after the secrets step's bound (kQuitSecretsBoundMs); it is never
// waited for.
constexpr int kLateAnswerMs = kHangMs;
// A keyring answer within the bound: a moment, through the event loop.
constexpr int kPromptAnswerMs = 20;

class QuitSequence : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitSequence, RunsItsStepsInOrderWithTheRealParts) {
    const QuitCase& c = GetParam();
    qtTestApp();
    PreferenceFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString iniPath = folder.filePath(QStringLiteral("prefs.ini"));
    PreferenceStore::usePath(iniPath);
    Calls calls;

    // The stores' flush: a value held in memory until the quit, written into the preference store.
    QObject flushOwner;
    quit_flushes::add(quit_flushes::Kind::settingsWriter, &flushOwner, [&calls] {
        calls.add(QStringLiteral("stores flushed"));
        PreferenceStore::instance().setNumber(QStringLiteral("quitSequenceTest"), 7);
    });

    auto state = std::make_shared<MemorySecureBackend::State>();
    std::unique_ptr<SecureStore> secrets;
    if (c.keyring != Keyring::none) {
        // The changes kept for the next start go beside the preference file; in the last case, under a
        // regular file, where no folder can be made.
        QFile blocker(folder.filePath(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        const QString kept = folder.filePath(c.keyring == Keyring::tooLateUnkept ? QStringLiteral("blocker/secrets")
                                                                                  : QStringLiteral("secrets"));
        secrets = std::make_unique<SecureStore>(std::make_unique<RecordingBackend>(state, calls), kept);
        state->answerDelayMs = c.keyring == Keyring::inTime ? kPromptAnswerMs : kLateAnswerMs;
        secrets->write(kStreamKey, QStringLiteral("live_abc"));
    }

    std::vector<std::unique_ptr<BusyPool>> busy;
    const std::vector<std::pair<unsigned, std::pair<const char*, QThreadPool*>>> pools = {
        {graphicsPool, {"graphics", &work::graphics()}},   {backgroundPool, {"background", &work::background()}},
        {monitorsPool, {"monitors", &work::monitors()}},   {animationPool, {"animation", &work::animation()}},
        {globalPool, {"global", QThreadPool::globalInstance()}},
    };
    for (const auto& [bit, pool] : pools) {
        if (!(c.pools & bit)) continue;
        busy.push_back(std::make_unique<BusyPool>(QString::fromLatin1(pool.first), *pool.second, calls));
        ASSERT_TRUE(busy.back()->allStarted()) << pool.first;
    }

    QuitParts parts;
    parts.secrets = secrets.get();
    parts.nativeCore = c.nativeCore;
    parts.shutdownCore = [&] {
        // What runs inside the core must have ended, and the preference file must be written.
        bool running = false;
        for (const auto& pool : busy) running = pool->stillRunning() || running;
        QSettings file(iniPath, QSettings::IniFormat);
        calls.add(QStringLiteral("core shut down") + (running ? QStringLiteral(" with tasks running") : QString()) +
                  (file.value(QStringLiteral("quitSequenceTest")).toInt() == 7 ? QString()
                                                                               : QStringLiteral(" before the last write")));
        for (const auto& pool : busy) pool->release();
    };

    bool finished = false;
    const QString said = standardErrorOf([&] { finished = runQuitSequence(parts); });
    ASSERT_TRUE(work::waitForIdle(kHangMs));

    EXPECT_EQ(poolsInNameOrder(calls.all()), c.calls);
    EXPECT_EQ(finished, c.finishes);
    if (!finished) {
        EXPECT_TRUE(quitLeftWorkRunning()) << "main() would run the usual teardown";
    }
    for (const auto& pool : busy) EXPECT_FALSE(pool->queuedRan()) << "a task queued at quit was started";
    if (*c.standardError) {
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.standardError))) << said.toStdString();
        if (c.keyring == Keyring::tooLateUnkept) {
            EXPECT_FALSE(said.contains(QStringLiteral("kept for the next start"))) << said.toStdString();
        }
    } else {
        EXPECT_FALSE(said.contains(QStringLiteral("fennix: "))) << said.toStdString();
    }
    QSettings file(iniPath, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("quitSequenceTest")).toInt(), 7) << "the preference file's last write";
}

const QStringList kFlushThenCore = {QStringLiteral("stores flushed"), QStringLiteral("core shut down")};

INSTANTIATE_TEST_SUITE_P(
    Each, QuitSequence,
    ::testing::Values(
        QuitCase{"NothingWaiting", Keyring::none, noPool, true, true, kFlushThenCore, ""},
        QuitCase{"NoCoreOpened", Keyring::none, noPool, false, true, {QStringLiteral("stores flushed")}, ""},
        QuitCase{"SecretStoredBeforeTheStoresFlush",
                 Keyring::inTime,
                 noPool,
                 true,
                 true,
                 {QStringLiteral("secret stored: streamkey.d1"), QStringLiteral("stores flushed"),
                  QStringLiteral("core shut down")},
                 ""},
        QuitCase{"SecretAnsweredAfterTheBoundIsSaidAndTheCoreStillShutDown", Keyring::tooLate, noPool, true, false,
                 kFlushThenCore,
                 "fennix: secrets not stored before the studio closed, kept for the next start: streamkey.d1\n"},
        QuitCase{"SecretThatCannotBeKeptIsNeverSaidKept", Keyring::tooLateUnkept, noPool, true, false, kFlushThenCore,
                 "fennix: secrets not stored before the studio closed and NOT kept ("},
        QuitCase{"GraphicsPoolBusy",
                 Keyring::none,
                 graphicsPool,
                 true,
                 true,
                 {QStringLiteral("stores flushed"), QStringLiteral("graphics tasks ended"), QStringLiteral("core shut down")},
                 ""},
        QuitCase{"BackgroundPoolBusy",
                 Keyring::none,
                 backgroundPool,
                 true,
                 true,
                 {QStringLiteral("stores flushed"), QStringLiteral("background tasks ended"),
                  QStringLiteral("core shut down")},
                 ""},
        QuitCase{"MonitorsPoolBusy",
                 Keyring::none,
                 monitorsPool,
                 true,
                 true,
                 {QStringLiteral("stores flushed"), QStringLiteral("monitors tasks ended"), QStringLiteral("core shut down")},
                 ""},
        QuitCase{"AnimationThreadBusy",
                 Keyring::none,
                 animationPool,
                 true,
                 true,
                 {QStringLiteral("stores flushed"), QStringLiteral("animation tasks ended"),
                  QStringLiteral("core shut down")},
                 ""},
        QuitCase{"QtsGlobalPoolBusy",
                 Keyring::none,
                 globalPool,
                 true,
                 true,
                 {QStringLiteral("stores flushed"), QStringLiteral("global tasks ended"), QStringLiteral("core shut down")},
                 ""},
        QuitCase{"SecretAndEveryPool",
                 Keyring::inTime,
                 everyPool,
                 true,
                 true,
                 {QStringLiteral("secret stored: streamkey.d1"), QStringLiteral("stores flushed"),
                  QStringLiteral("animation tasks ended"), QStringLiteral("background tasks ended"),
                  QStringLiteral("global tasks ended"), QStringLiteral("graphics tasks ended"),
                  QStringLiteral("monitors tasks ended"), QStringLiteral("core shut down")},
                 ""}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
