// The owner-only secrets file: modes, whole-file replacement, and what a damaged file answers.
#include "services/store/file_secure_backend.h"

#include "services/store/secrets_file_queue.h"
#include "support/qt_test_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The answer, which comes through the event loop of the thread that made the backend.
SecureStoreResult call(const std::function<void(SecureStoreBackend::Done)>& request) {
    qtTestApp();
    auto answer = std::make_shared<std::optional<SecureStoreResult>>();
    request([answer](const SecureStoreResult& r) { *answer = r; });
    EXPECT_TRUE(sleepUntil([&] { return answer->has_value(); }));
    return answer->value_or(SecureStoreResult{});
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

class FileSecureBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ::umask(022);  // a usual umask: the store must not depend on a strict one
    }

    SecureStoreResult read(const QString& key) { return call([&](auto done) { store.read(key, done); }); }
    SecureStoreResult write(const QString& key, const QString& value) {
        return call([&](auto done) { store.write(key, value, done); });
    }
    SecureStoreResult remove(const QString& key) { return call([&](auto done) { store.remove(key, done); }); }
    void putFile(const QByteArray& bytes) {
        QDir().mkpath(folder);
        QFile f(store.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        ::chmod(QFile::encodeName(store.filePath()).constData(), 0600);
    }

    QCoreApplication& app = qtTestApp();  // answers come through its event loop
    QTemporaryDir root;
    QString folder = root.filePath("data/Fennix/fennix/secrets");
    FileSecureBackend store{folder};
};

TEST_F(FileSecureBackendTest, KeepsEntriesInOneOwnerOnlyFileReplacedWhole) {
    EXPECT_EQ(read("token").answer(), SecureStoreAnswer::absent);
    EXPECT_FALSE(QFileInfo::exists(folder));  // a read makes nothing

    ASSERT_TRUE(write("token", QString::fromUtf8("tok-ü-1")).ok);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    const ino_t first = inodeOf(store.filePath());

    ASSERT_TRUE(write("stream", "live_abc").ok);
    EXPECT_NE(inodeOf(store.filePath()), first);  // a new file renamed over the old one
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"secrets.json"});  // no temporary left

    SecureStoreResult r = read("token");
    EXPECT_EQ(r.answer(), SecureStoreAnswer::found);
    EXPECT_EQ(r.value, QString::fromUtf8("tok-ü-1"));

    ASSERT_TRUE(remove("token").ok);
    ASSERT_TRUE(remove("never-written").ok);
    EXPECT_EQ(read("token").answer(), SecureStoreAnswer::absent);
    SecureStoreResult failure;
    const FileSecureBackend::Contents contents = store.contents(&failure);
    ASSERT_TRUE(failure.ok);
    EXPECT_EQ(contents.entries, (QMap<QString, QString>{{"stream", "live_abc"}}));
    EXPECT_EQ(contents.removed, (QStringList{"token", "never-written"}));

    // Written again, a key is no longer listed as removed.
    ASSERT_TRUE(write("token", "again").ok);
    EXPECT_EQ(store.contents(nullptr).removed, QStringList{"never-written"});
}

// A write cut short by a crash leaves its temporary file beside the secrets file: opening the
// store removes it, and nothing else: not the operator's own copies beside it, whatever their
// names, nor a link or a folder that has the temporary file's name.
TEST_F(FileSecureBackendTest, WhatAWriteCutShortLeftIsRemovedWhenTheStoreOpens) {
    ASSERT_TRUE(write("token", "tok-1").ok);
    const QByteArray entries = bytesOf(store.filePath());
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".secrets.json.fennix-tmp-AbC123", true},
        {".secrets.json.fennix-tmp-zzzzzz", true},
        {"secrets.json.backup", false},
        {"secrets.json.before", false},
        {"secrets.json.laptop", false},
        {"secrets.json.261216", false},
        {"secrets.json.AbC123", false},  // the form earlier versions gave their temporary files
        {"secrets.json.lookalike", false},
        {".secrets.json.fennix-tmp-AbC12", false},
        {".secrets.json.fennix-tmp-AbC1234", false},
        {".secrets.json.fennix-tmp-AbC-23", false},
        {".secrets.json.FENNIX-TMP-AbC123", false},
        {".other.json.fennix-tmp-AbC123", false},
    };
    for (const auto& c : cases) {
        QFile file(QDir(folder).filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        file.write("{\"version\":1,\"entries\":{\"token\":\"tok-");
    }
    // A link with a temporary file's name is not one: it and what it leads to stay.
    const QString linkedTo = root.filePath("kept-elsewhere.json");
    {
        QFile target(linkedTo);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("{}");
    }
    ASSERT_TRUE(QFile::link(linkedTo, QDir(folder).filePath(".secrets.json.fennix-tmp-Link01")));

    const FileSecureBackend opened(folder);
    for (const auto& c : cases) EXPECT_EQ(QFile::exists(QDir(folder).filePath(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(".secrets.json.fennix-tmp-Link01")).isSymLink());
    EXPECT_TRUE(QFile::exists(linkedTo));
    EXPECT_EQ(bytesOf(store.filePath()), entries);
}

TEST_F(FileSecureBackendTest, WiderModesAreTightenedAgain) {
    ASSERT_TRUE(write("token", "t").ok);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(store.filePath()).constData(), 0644);
    EXPECT_EQ(read("token").value, "t");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
}

TEST_F(FileSecureBackendTest, AFolderThatIsALinkIsRefused) {
    const QString elsewhere = root.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_EQ(write("token", "t").failure, SecureStoreFailure::accessDenied);
    EXPECT_EQ(read("token").answer(), SecureStoreAnswer::unavailable);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(FileSecureBackendTest, ADamagedFileAnswersUnavailableAndIsNeverOverwritten) {
    const char* damaged[] = {
        "",
        "{not json",
        "[]",
        R"({"entries": {"token": "t"}})",                  // no version
        R"({"version": 2, "entries": {"token": "t"}})",    // a version of the future
        R"({"version": 1, "entries": ["token"]})",
        R"({"version": 1, "entries": {"token": 5}})",
        R"({"version": 1, "entries": {}, "removed": [1]})",
    };
    for (const char* bytes : damaged) {
        putFile(bytes);
        const SecureStoreResult r = read("token");
        EXPECT_EQ(r.answer(), SecureStoreAnswer::unavailable) << bytes;
        EXPECT_EQ(r.failure, SecureStoreFailure::damaged) << bytes;
        EXPECT_TRUE(r.error.contains(store.filePath())) << r.error.toStdString();
        EXPECT_FALSE(write("token", "new").ok) << bytes;
        EXPECT_FALSE(remove("token").ok) << bytes;
        EXPECT_EQ(bytesOf(store.filePath()), QByteArray(bytes)) << bytes;
    }

    putFile(QByteArray(int(FileSecureBackend::kMaxFileBytes) + 1, ' '));
    EXPECT_EQ(read("token").failure, SecureStoreFailure::damaged);
}

// No write leaves a file its own reader refuses: a change that would pass the read limit is
// refused with a clear error and the stored entries stay readable and unchanged; one that
// shrinks the file again is taken.
TEST_F(FileSecureBackendTest, AWriteTheReaderCouldNotReadBackIsRefusedAndTheFileKept) {
    ASSERT_TRUE(write("token", "t-1").ok);
    ASSERT_TRUE(write("channels", QString(1000, QLatin1Char('c'))).ok);
    const QByteArray before = bytesOf(store.filePath());

    struct Case {
        const char* name;
        QString key;
        qsizetype chars;
    } cases[] = {
        {"a new entry one byte too long", QStringLiteral("manual_channel"),
         qsizetype(FileSecureBackend::kMaxFileBytes) - before.size() + 1},
        {"a 5 MiB channel list over the stored one", QStringLiteral("channels"), 5 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        const SecureStoreResult r = write(c.key, QString(c.chars, QLatin1Char('x')));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.failure, SecureStoreFailure::tooLarge) << c.name;
        EXPECT_TRUE(r.error.contains(QStringLiteral("past the 4194304 bytes it is read up to; nothing was changed")))
            << r.error.toStdString();
        EXPECT_EQ(bytesOf(store.filePath()), before) << c.name;
        EXPECT_EQ(read("token").value, QStringLiteral("t-1")) << c.name;
    }
    ASSERT_TRUE(write("channels", QStringLiteral("[]")).ok);
    EXPECT_EQ(read("channels").value, QStringLiteral("[]"));
}

// Another instance holds the lock file for longer than a change waits for it: the change is
// refused, says why, and the file stays as it was (a change made without the lock could write
// over what that instance is writing).
TEST_F(FileSecureBackendTest, AChangeThatCannotHaveTheLockInTimeIsRefusedAndSaysWhy) {
    ASSERT_TRUE(write("token", "tok-1").ok);
    const QByteArray before = bytesOf(store.filePath());
    FileSecureBackend waitsLittle(folder, FileSecureBackend::Options{50});
    QLockFile held(store.lockPath());
    ASSERT_TRUE(held.tryLock(0));
    const QString expected = QStringLiteral(
                                 "the private secrets file %1 is being written by another instance of the studio; nothing "
                                 "was changed")
                                 .arg(store.filePath());
    const struct {
        const char* name;
        std::function<void(SecureStoreBackend::Done)> request;
    } cases[] = {
        {"write", [&](auto done) { waitsLittle.write("stream_key/1", "live_1", done); }},
        {"remove", [&](auto done) { waitsLittle.remove("token", done); }},
    };
    for (const auto& c : cases) {
        const SecureStoreResult r = call(c.request);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.failure, SecureStoreFailure::busy) << c.name;
        EXPECT_EQ(r.error, expected) << c.name;
        EXPECT_EQ(bytesOf(store.filePath()), before) << c.name;
    }
    held.unlock();
    ASSERT_TRUE(call([&](auto done) { waitsLittle.write("stream_key/1", "live_1", done); }).ok);
    EXPECT_EQ(read("stream_key/1").value, "live_1");
}

// Another instance moves the file into the keyring (and removes it) while this one's changes wait
// for the lock: they never start a new file, which a later move would carry over the keyring's
// newer texts, and are refused as busy, for the store to try again where the secrets are now.
TEST_F(FileSecureBackendTest, ChangesAskedOfAFileMovedAwayMeanwhileNeverStartANewOne) {
    ASSERT_TRUE(write("lock_hash", "digest").ok);
    QLockFile held(store.lockPath());
    ASSERT_TRUE(held.tryLock(0));
    std::vector<SecureStoreResult> answers;
    store.write("stream_key/1", "live_1", [&answers](const SecureStoreResult& r) { answers.push_back(r); });
    store.remove("lock_hash", [&answers](const SecureStoreResult& r) { answers.push_back(r); });
    drainEvents();
    EXPECT_TRUE(answers.empty()) << "answered before the lock could be had";
    ASSERT_TRUE(QFile::remove(store.filePath()));  // the other instance's move, under its lock
    held.unlock();
    ASSERT_TRUE(sleepUntil([&] { return answers.size() == 2; }));
    for (const SecureStoreResult& r : answers) {
        EXPECT_EQ(r.failure, SecureStoreFailure::busy) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("was taken away by another instance")) << r.error.toStdString();
    }
    EXPECT_FALSE(store.exists());
    // Asked once the file is gone, a change starts one (the store asks the keyring first).
    ASSERT_TRUE(write("stream_key/1", "live_1").ok);
    EXPECT_EQ(read("stream_key/1").value, "live_1");
}

// A read asked while the file is there, that runs once another instance has moved the file away,
// answers unavailable, never absent: the keyring the file went into holds the entry. The read
// queue is held by a read before it, whose answer waits until the file is gone.
TEST_F(FileSecureBackendTest, AReadOfAFileMovedAwayBeforeItRunsAnswersUnavailable) {
    ASSERT_TRUE(write("lock_hash", "digest").ok);
    const std::shared_ptr<SecretsFileQueue> queue = SecretsFileQueue::of(folder);
    QSemaphore holding;
    QSemaphore fileGone;
    QSemaphore answered;
    std::optional<SecureStoreResult> before;
    std::optional<SecureStoreResult> after;
    queue->read("lock_hash", [&](const SecureStoreResult& r) {
        before = r;
        holding.release();
        fileGone.acquire();  // on the read queue's worker: the read below waits behind this
    });
    queue->read("lock_hash", [&](const SecureStoreResult& r) {
        after = r;
        answered.release();
    });
    const bool held = holding.tryAcquire(1, kHangMs);
    const bool moved = QFile::remove(store.filePath());  // the other instance's move
    fileGone.release();
    ASSERT_TRUE(answered.tryAcquire(1, kHangMs));
    ASSERT_TRUE(held && moved);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->value, "digest");
    EXPECT_EQ(after->answer(), SecureStoreAnswer::unavailable);
    EXPECT_EQ(after->failure, SecureStoreFailure::busy);
    EXPECT_TRUE(after->error.contains("was taken away by another instance")) << after->error.toStdString();
}

// Once its secrets have moved into a keyring, what the move carried is taken out of the file, and
// the file is deleted when nothing is left: what another instance wrote or removed after the move
// read the file stays in it, alone, for the next move, so no later move writes a moved (older)
// text over what the keyring has taken since.
TEST_F(FileSecureBackendTest, AMoveTakesOutOfTheFileWhatItCarriedAndLeavesWhatCameAfter) {
    using Entries = QMap<QString, QString>;
    const struct {
        const char* name;
        std::function<void(FileSecureBackend&)> meanwhile;
        bool left;
        Entries entries;  // what the file holds afterwards
        QStringList removed;
    } cases[] = {
        {"nothing changed", [](FileSecureBackend&) {}, false, {}, {}},
        {"another instance wrote a key",
         [](FileSecureBackend& other) { EXPECT_TRUE(call([&](auto done) { other.write("stream_key/2", "live_2", done); }).ok); },
         true, {{"stream_key/2", "live_2"}}, {}},
        {"another instance changed a moved key",
         [](FileSecureBackend& other) { EXPECT_TRUE(call([&](auto done) { other.write("stream_key/1", "live_1b", done); }).ok); },
         true, {{"stream_key/1", "live_1b"}}, {}},
        {"another instance wrote a moved key again unchanged",
         [](FileSecureBackend& other) { EXPECT_TRUE(call([&](auto done) { other.write("stream_key/1", "live_1", done); }).ok); },
         false, {}, {}},
        {"another instance removed a moved key",
         [](FileSecureBackend& other) { EXPECT_TRUE(call([&](auto done) { other.remove("stream_key/1", done); }).ok); },
         true, {}, {"stream_key/1"}},
        {"another instance wrote a key the move removed",
         [](FileSecureBackend& other) { EXPECT_TRUE(call([&](auto done) { other.write("user", "u2", done); }).ok); },
         true, {{"user", "u2"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write("stream_key/1", "live_1").ok);
        ASSERT_TRUE(write("token", "tok").ok);
        ASSERT_TRUE(remove("user").ok);
        SecureStoreResult readFailure;
        const FileSecureBackend::Contents moved = store.contents(&readFailure);
        ASSERT_TRUE(readFailure.ok);
        FileSecureBackend other(folder);
        c.meanwhile(other);

        std::optional<FileSecureBackend::TakenOut> taken;
        store.takeOut(moved, [&taken](const FileSecureBackend::TakenOut& t) { taken = t; });
        ASSERT_TRUE(call([&](auto done) { store.afterQueued([done] { done(SecureStoreResult::done()); }); }).ok);
        ASSERT_TRUE(taken.has_value());
        EXPECT_TRUE(taken->result.ok) << taken->result.error.toStdString();
        EXPECT_EQ(taken->left, c.left);
        EXPECT_EQ(QFileInfo::exists(store.filePath()), c.left);
        const FileSecureBackend::Contents now = store.contents(nullptr);
        EXPECT_EQ(now.entries, c.entries);
        EXPECT_EQ(now.removed, c.removed);
        QFile::remove(store.filePath());
    }
}

TEST_F(FileSecureBackendTest, ErrorsNeverCarryTheStoredTexts) {
    putFile(R"({"version": 1, "entries": {"token": "secret-token-value", "x": 1}})");
    const SecureStoreResult r = read("token");
    ASSERT_FALSE(r.ok);
    EXPECT_FALSE(r.error.contains("secret-token-value"));
}

}  // namespace
