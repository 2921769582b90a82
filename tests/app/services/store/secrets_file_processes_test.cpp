// Two instances of the studio on one private secrets file, each a process of its own: this
// program run again with a role (see childMain), so that the lock file is met as between two
// instances, not between two objects of one process.
#include "services/store/file_secure_backend.h"

#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kChildRole[] = "--secrets-child";
constexpr int kEntriesEach = 200;

// Says one line to the parent.
void say(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Waits for a line from the parent; false at the end of its input (the parent is gone).
bool hear() {
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

// hold <folder> <key>: holds the secrets file's lock file and says "held"; at a line from the
// parent (or the end of its input) says whether the file holds <key> yet, lets go and ends.
int holdLock(const QString& folder, const QString& key) {
    FileSecureBackend file(folder);
    QLockFile lock(file.lockPath());
    if (!lock.tryLock(10000)) {
        say("could not take the lock");
        return 2;
    }
    say("held");
    hear();
    say(file.contents(nullptr).entries.contains(key) ? "the file holds the key" : "the file does not hold the key");
    return 0;
}

// write|remove <folder> <prefix>: says "ready", and at a line from the parent writes (or removes)
// kEntriesEach entries <prefix>-<n>, all asked at once; ends with 0 when each was carried out.
int change(int argc, char** argv, bool write, const QString& folder, const QString& prefix) {
    QCoreApplication app(argc, argv);
    FileSecureBackend::Options options;
    options.lockWaitMs = 120000;  // the other process's changes never make one fail here
    FileSecureBackend file(folder, options);
    say("ready");
    if (!hear()) return 3;
    int answered = 0;
    int failed = 0;
    for (int n = 0; n < kEntriesEach; ++n) {
        const QString key = QStringLiteral("%1-%2").arg(prefix).arg(n);
        const auto done = [&, key](const SecureStoreResult& r) {
            ++answered;
            if (!r.ok) {
                ++failed;
                say("refused " + key.toUtf8() + ": " + r.error.toUtf8());
            }
        };
        if (write)
            file.write(key, QStringLiteral("value of ") + key, done);
        else
            file.remove(key, done);
    }
    QDeadlineTimer deadline(240000);
    while (answered < kEntriesEach && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (answered < kEntriesEach) say("not every change was answered");
    return answered == kEntriesEach && failed == 0 ? 0 : 1;
}

int childMain(int argc, char** argv) {
    const QString role = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (role == QLatin1String("hold") && argc == 5)
        return holdLock(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    if ((role == QLatin1String("write") || role == QLatin1String("remove")) && argc == 5)
        return change(argc, argv, role == QLatin1String("write"), QString::fromLocal8Bit(argv[3]),
                      QString::fromLocal8Bit(argv[4]));
    say("unknown role");
    return 64;
}

// This program run again in a role; it ends with the test (its input closes, or it is killed).
class Child {
public:
    explicit Child(const QStringList& role) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), QStringList{kChildRole} + role);
    }
    ~Child() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }

    // The child's next line (empty when none came within the time).
    QByteArray line(int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine() && !deadline.hasExpired())
            if (!process_.waitForReadyRead(int(deadline.remainingTime())) && process_.state() != QProcess::Running) break;
        return process_.readLine().trimmed();
    }
    void tell() {
        process_.write("go\n");
        process_.waitForBytesWritten(10000);
    }
    // The exit code once ended (-1: it did not end in time), and what it said meanwhile.
    int end(QByteArray* said, int timeoutMs) {
        const bool ended = process_.waitForFinished(timeoutMs);
        *said = process_.readAll();
        return ended && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
};

// A folder for the secrets file as the store makes it: this user's own, mode 0700.
QString secretsFolder(const QTemporaryDir& root) {
    const QString folder = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Two instances each writing kEntriesEach entries of their own into one file at the same time,
// then each removing its own: every change answered as carried out is in the file.
TEST(SecretsFileOfTwoInstances, ChangesMadeAtOnceByTwoProcessesAreAllKept) {
    qtTestApp();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = secretsFolder(root);
    for (const char* role : {"write", "remove"}) {
        auto first = std::make_unique<Child>(QStringList{role, folder, "first"});
        auto second = std::make_unique<Child>(QStringList{role, folder, "second"});
        ASSERT_EQ(first->line(), "ready") << role;
        ASSERT_EQ(second->line(), "ready") << role;
        first->tell();
        second->tell();
        for (Child* child : {first.get(), second.get()}) {
            QByteArray said;
            EXPECT_EQ(child->end(&said, 240000), 0) << role << ":\n" << said.toStdString();
        }

        SecureStoreResult failure;
        const FileSecureBackend::Contents contents = FileSecureBackend(folder).contents(&failure);
        ASSERT_TRUE(failure.ok) << failure.error.toStdString();
        int kept = 0;
        for (const char* prefix : {"first", "second"}) {
            for (int n = 0; n < kEntriesEach; ++n) {
                const QString key = QStringLiteral("%1-%2").arg(prefix).arg(n);
                if (std::strcmp(role, "write") == 0)
                    kept += contents.entries.value(key) == QStringLiteral("value of ") + key ? 1 : 0;
                else
                    kept += contents.removed.contains(key) && !contents.entries.contains(key) ? 1 : 0;
            }
        }
        EXPECT_EQ(kept, 2 * kEntriesEach) << role;
        EXPECT_EQ(contents.entries.size(), std::strcmp(role, "write") == 0 ? 2 * kEntriesEach : 0) << role;
    }
}

class SecretsLockHeldElsewhere : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(holder.line(), "held");
    }

    QTemporaryDir root;
    QString folder = secretsFolder(root);
    Child holder{{"hold", folder, "stream_key/1"}};
};

// While another instance holds the lock, changes wait for it on a thread of their own: the
// thread that asked goes on handling its events (here, the one that makes the other instance let
// go), and the changes are carried out and answered in the order asked once the lock is free.
TEST_F(SecretsLockHeldElsewhere, ChangesWaitForTheLockWithoutHoldingUpTheThreadThatAsked) {
    FileSecureBackend store(folder, FileSecureBackend::Options{600000});
    QStringList events;
    for (int n = 1; n <= 4; ++n) {
        const QString key = QStringLiteral("stream_key/%1").arg(n);
        store.write(key, QStringLiteral("live_%1").arg(n), [&events, key](const SecureStoreResult& r) {
            events << key + (r.ok ? " saved" : " refused: " + r.error);
        });
    }
    EXPECT_TRUE(events.isEmpty()) << "answered before the lock could be had: " << events.join('\n').toStdString();
    // Only the event loop of this thread can make the other instance let go.
    QTimer::singleShot(0, [&] {
        events << "event handled";
        holder.tell();
    });
    QDeadlineTimer deadline(60000);
    while (events.size() < 5 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(events.join(" | "),
              "event handled | stream_key/1 saved | stream_key/2 saved | stream_key/3 saved | stream_key/4 saved");
    EXPECT_EQ(holder.line(), "the file does not hold the key")
        << "written while the other instance held the lock";
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(store.contents(nullptr).entries.value(QStringLiteral("stream_key/%1").arg(n)), QStringLiteral("live_%1").arg(n));
}

// A lock the other instance keeps past the wait: the change is refused with its reason, never
// made without the lock, and the thread that asked handled its events meanwhile.
TEST_F(SecretsLockHeldElsewhere, AChangeThatCannotHaveTheLockIsRefusedWithoutHoldingUpTheThreadThatAsked) {
    FileSecureBackend store(folder, FileSecureBackend::Options{300});
    QStringList events;
    QTimer::singleShot(0, [&] { events << "event handled"; });
    std::optional<SecureStoreResult> answer;
    store.write("stream_key/1", "live_1", [&](const SecureStoreResult& r) {
        answer = r;
        events << "answered";
    });
    EXPECT_FALSE(answer.has_value()) << "answered before the lock could be had";
    QDeadlineTimer deadline(60000);
    while (!answer && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(events.join(" | "), "event handled | answered");
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->failure, SecureStoreFailure::busy);
    EXPECT_EQ(answer->error, QStringLiteral("the private secrets file %1 is being written by another "
                                           "instance of the studio; nothing was changed")
                                 .arg(store.filePath()));
    EXPECT_FALSE(store.exists());
    holder.tell();
    EXPECT_EQ(holder.line(), "the file does not hold the key");
}

// While another instance holds the lock, a read does not wait behind the changes waiting for it
// (it answers with them, as asked before it), and the changes are carried out once it lets go.
TEST_F(SecretsLockHeldElsewhere, ReadsDoNotWaitBehindChangesWaitingForTheLock) {
    std::vector<SecureStoreResult> changes;
    // No wait for the lock ends while the other instance holds it here.
    FileSecureBackend store(folder, FileSecureBackend::Options{600000});
    for (int n = 1; n <= 4; ++n)
        store.write(QStringLiteral("stream_key/%1").arg(n), QStringLiteral("live_%1").arg(n),
                    [&changes](const SecureStoreResult& r) { changes.push_back(r); });
    std::optional<SecureStoreResult> read;
    store.read("stream_key/1", [&read](const SecureStoreResult& r) { read = r; });
    // A read that waited behind the changes would wait out their ten-minute waits.
    ASSERT_TRUE(sleepUntil([&] { return read.has_value(); })) << "the read waited behind the changes";
    EXPECT_EQ(read->value, "live_1");
    EXPECT_TRUE(changes.empty()) << "a change was answered while the other instance held the lock";
    holder.tell();
    EXPECT_EQ(holder.line(), "the file does not hold the key");
    ASSERT_TRUE(sleepUntil([&] { return changes.size() == 4; }));
    for (const SecureStoreResult& r : changes) EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(store.contents(nullptr).entries.value("stream_key/1"), "live_1");
}

// Another instance keeps the lock past the wait: the changes asked meanwhile wait for it once,
// together, and are all refused after that one wait, with no quit to cut it short. One wait each
// would take five; a whole wait more is the margin for a busy machine.
TEST_F(SecretsLockHeldElsewhere, ChangesAskedWhileTheLockIsHeldAreAnsweredAfterOneWaitInAll) {
    constexpr int kLockWaitMs = 3000;
    FileSecureBackend store(folder, FileSecureBackend::Options{kLockWaitMs});
    std::vector<SecureStoreResult> changes;
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= 5; ++n)
        store.write(QStringLiteral("stream_key/%1").arg(n), QStringLiteral("live_%1").arg(n),
                    [&changes](const SecureStoreResult& r) { changes.push_back(r); });
    ASSERT_TRUE(sleepUntil([&] { return changes.size() == 5; }));
    EXPECT_LT(clock.elapsed(), 2 * kLockWaitMs);
    for (const SecureStoreResult& r : changes) EXPECT_EQ(r.failure, SecureStoreFailure::busy) << r.error.toStdString();
    holder.tell();
    EXPECT_EQ(holder.line(), "the file does not hold the key");
}

// The studio quits while a change waits for the lock and a move's take-out waits behind it: the
// quit ends within one more wait in all, not one for each. Each of the two waits lasts at least
// its whole length, so two make at least twice it.
TEST_F(SecretsLockHeldElsewhere, AQuitWithRequestsQueuedEndsWithinOneMoreWait) {
    // The file a move read, left by an earlier run: its take-out needs the lock.
    QFile earlier(folder + "/secrets.json");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    ASSERT_TRUE(earlier.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    earlier.write(R"({"version":1,"entries":{"stream_key/1":"live_1"}})");
    earlier.close();
    constexpr int kLockWaitMs = 3000;
    FileSecureBackend store(folder, FileSecureBackend::Options{kLockWaitMs});
    std::optional<SecureStoreResult> change;
    std::optional<FileSecureBackend::TakenOut> takenOut;
    QElapsedTimer clock;
    clock.start();
    store.write("stream_key/1", "live_1", [&change](const SecureStoreResult& r) { change = r; });
    FileSecureBackend::Contents moved;
    moved.entries.insert("stream_key/1", "live_1");
    store.takeOut(moved, [&takenOut](const FileSecureBackend::TakenOut& t) { takenOut = t; });
    store.finishQueued(QDeadlineTimer(QDeadlineTimer::Forever));
    const qint64 finishedMs = clock.elapsed();
    EXPECT_LT(finishedMs, 2 * kLockWaitMs);
    ASSERT_TRUE(change.has_value() && takenOut.has_value()) << "answered before the quit step returns";
    EXPECT_EQ(change->failure, SecureStoreFailure::busy);
    EXPECT_EQ(takenOut->result.failure, SecureStoreFailure::busy);
    holder.tell();
    EXPECT_EQ(holder.line(), "the file holds the key") << "the earlier file, untouched";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kChildRole) == 0) return childMain(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    qtTestApp();
    return RUN_ALL_TESTS();
}
