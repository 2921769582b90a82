// The file of changes kept for the next start ("pending-secrets.json"): a quit says "kept" only
// for what it wrote there; a file that cannot be read is set aside whole and told once, and later
// quits keep again; another instance holding the private file's lock does not keep a quit from
// keeping; a kept change dated ahead of the clock gives way to a later change. The keyring is the
// in-memory stand-in, made to answer after the test's end where a change must stay unstored.
#include "services/store/save_failures.h"
#include "services/store/secrets_file.h"
#include "services/store/secrets_journal.h"
#include "services/store/secure_store.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "ui/kit/save_failure_notice.h"
#include "ui/text/app_locale.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNeverMs = 3'600'000;
// The quit step's bound in these tests: the keyring never answers within it.
constexpr int kQuitMs = 400;

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush() &&
           file.setPermissions(permissions);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray keptFileText(const QString& key, const QString& value, qint64 asked) {
    return QStringLiteral(R"({"version":1,"changes":[{"key":"%1","value":"%2","asked":%3}]})").arg(key, value).arg(asked).toUtf8();
}

// A window whose keyring never answers within the quit: `key` changed to `value` is kept, and
// said kept (never said so when it is not).
QStringList quitKeeping(const QString& folder, const QString& key, const QString& value) {
    auto keyring = std::make_shared<MemorySecureBackend::State>();
    keyring->answerDelayMs = kNeverMs;
    SecureStore store(std::make_unique<MemorySecureBackend>(keyring), folder);
    store.write(key, value);
    const QStringList notStored = store.finishAtQuit(QDeadlineTimer(kQuitMs));
    EXPECT_EQ(store.keptAtQuit().kept, notStored);
    EXPECT_TRUE(store.keptAtQuit().notKept.isEmpty()) << store.keptAtQuit().whyNotKept.toStdString();
    return notStored;
}

// What the file of kept changes holds for `key` now (none: nothing kept, or it cannot be read).
std::optional<QString> keptValue(const QString& folder, const QString& key) {
    QList<secrets_journal::Entry> entries;
    if (!secrets_journal::load(folder, &entries).ok) return std::nullopt;
    for (const secrets_journal::Entry& e : entries)
        if (e.key == key) return e.value;
    return std::nullopt;
}

QStringList setAsideIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("pending-secrets.json.unreadable-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

// A kept-changes file that cannot be read: the next start sets it aside whole (never following a
// link) and says so once, naming it; the next quit keeps its change in a new file.
TEST(KeptChangesFileTest, AFileThatCannotBeReadIsSetAsideAndLaterQuitsKeepAgain) {
    qtTestApp();
    struct Row {
        const char* name;
        std::function<bool(const QString& path, const QString& outside)> make;  // false: cannot be made here
    };
    const QByteArray good = keptFileText("stream_key/9", "kept-before-9911", QDateTime::currentMSecsSinceEpoch());
    const QList<Row> rows{
        {"cut short", [&](const QString& p, const QString&) { return writeFile(p, good.left(good.size() / 2)); }},
        {"random bytes",
         [](const QString& p, const QString&) {
             QByteArray bytes(512, '\0');
             for (char& c : bytes) c = char(QRandomGenerator::global()->bounded(256));
             bytes[0] = '\x9c';  // never a JSON object
             return writeFile(p, bytes);
         }},
        {"empty", [](const QString& p, const QString&) { return writeFile(p, {}); }},
        {"too large",
         [&](const QString& p, const QString&) {
             return writeFile(p, good + QByteArray(secrets_file::kMaxFileBytes, ' '));
         }},
        {"owned by another user",
         [&](const QString& p, const QString&) { return writeFile(p, good) && ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0; }},
        {"a link",
         [&](const QString& p, const QString& outside) {
             return writeFile(outside, good) && QFile::link(outside, p);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        const QString folder = home.filePath("secrets");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString path = secrets_journal::filePathIn(folder);
        const QString outside = home.filePath("elsewhere.json");
        if (!row.make(path, outside)) {
            if (std::string(row.name) == "owned by another user") {
                std::cout << "[  SKIPPED ] " << row.name << ": this user cannot give a file to another user\n";
                continue;
            }
            FAIL() << "the file could not be made";
        }
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const QByteArray bytes = S_ISLNK(before.st_mode) ? QFile::encodeName(QFile::symLinkTarget(path)) : readFile(path);

        // The next start.
        const QStringList toldBefore = SaveFailures::instance().keptChangesFilesSetAside();
        {
            auto keyring = std::make_shared<MemorySecureBackend::State>();
            SecureStore store(std::make_unique<MemorySecureBackend>(keyring), folder);
            drainEvents();
            EXPECT_TRUE(keyring->entries.isEmpty());
            EXPECT_TRUE(store.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        }
        const QStringList aside = setAsideIn(folder);
        ASSERT_EQ(aside.size(), 1) << QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden).join(", ").toStdString();
        const QString asidePath = folder + "/" + aside.first();
        // Told once, naming the file, in both languages.
        EXPECT_EQ(SaveFailures::instance().keptChangesFilesSetAside(), toldBefore + QStringList{asidePath});
        EXPECT_TRUE(keptChangesSetAsideNotice({asidePath}).startsWith("The changes kept when the studio last closed could not be read"));
        EXPECT_TRUE(keptChangesSetAsideNotice({asidePath}).contains(asidePath));
        AppLocale::instance().set(QStringLiteral("fr"));
        EXPECT_TRUE(keptChangesSetAsideNotice({asidePath}).startsWith(QString::fromUtf8("Les modifications gardées"))) << keptChangesSetAsideNotice({asidePath}).toStdString();
        EXPECT_TRUE(keptChangesSetAsideNotice({asidePath}).contains(asidePath));
        AppLocale::instance().set(QStringLiteral("en"));
        struct stat kept {};
        ASSERT_EQ(::lstat(QFile::encodeName(asidePath).constData(), &kept), 0);
        EXPECT_EQ(S_ISLNK(kept.st_mode), S_ISLNK(before.st_mode)) << "a link is set aside as the link itself";
        EXPECT_EQ(S_ISLNK(kept.st_mode) ? QFile::encodeName(QFile::symLinkTarget(asidePath)) : readFile(asidePath), bytes);
        if (S_ISLNK(before.st_mode)) {
            EXPECT_EQ(readFile(outside), good) << "the link's target is left as it was";
        } else {
            EXPECT_EQ(kept.st_uid, before.st_uid);
            if (kept.st_uid == ::getuid()) {
                EXPECT_EQ(kept.st_mode & 07777, 0600u);
            }
        }

        // A later quit keeps its change, in a new file.
        EXPECT_EQ(quitKeeping(folder, "stream_key/1", "kept-after-1122"), QStringList{"stream_key/1"});
        EXPECT_EQ(keptValue(folder, "stream_key/1"), std::optional<QString>("kept-after-1122"));
        EXPECT_EQ(setAsideIn(folder), aside);
        // Read cleanly at the start after: nothing more set aside, nothing told again.
        {
            auto keyring = std::make_shared<MemorySecureBackend::State>();
            SecureStore store(std::make_unique<MemorySecureBackend>(keyring), folder);
            EXPECT_TRUE(sleepUntil([&] { return keyring->entries.value("stream_key/1") == "kept-after-1122"; }, 5000));
            EXPECT_TRUE(store.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        }
        EXPECT_EQ(setAsideIn(folder), aside);
        EXPECT_EQ(SaveFailures::instance().keptChangesFilesSetAside(), toldBefore + QStringList{asidePath});
    }
}

// Another instance holds the private file's lock through the whole quit: the changes are kept all the same.
TEST(KeptChangesFileTest, AnotherInstanceHoldingTheSecretsLockDoesNotKeepAQuitFromKeeping) {
    qtTestApp();
    QTemporaryDir home;
    const QString folder = home.filePath("secrets");
    ASSERT_TRUE(secrets_file::prepareFolder(folder, true).ok);
    QLockFile held(secrets_file::lockPathIn(folder));
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_EQ(quitKeeping(folder, "lock_hash", "digest-3344"), QStringList{"lock_hash"});
    EXPECT_EQ(keptValue(folder, "lock_hash"), std::optional<QString>("digest-3344"));
}

// A change kept with a time ahead of the clock (a quit while the clock ran ahead) gives way to a
// later change of its key: one stored by another window, or kept at a later quit.
TEST(KeptChangesFileTest, AKeptChangeDatedAheadOfTheClockLosesToALaterChange) {
    qtTestApp();
    for (const bool laterStored : {true, false}) {
        SCOPED_TRACE(laterStored ? "another window stores a later change" : "a later quit keeps a later change");
        QTemporaryDir home;
        const QString folder = home.filePath("secrets");
        ASSERT_TRUE(secrets_file::prepareFolder(folder, true).ok);
        const qint64 aDayAhead = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        const auto keptAhead = [&] {
            return writeFile(secrets_journal::filePathIn(folder), keptFileText("stream_key/1", "ahead-key", aDayAhead));
        };
        auto keyring = std::make_shared<MemorySecureBackend::State>();
        if (laterStored) {
            // Another window, started before that change was kept: its later change is stored.
            SecureStore window(std::make_unique<MemorySecureBackend>(keyring), folder);
            ASSERT_TRUE(keptAhead());
            QFuture<SecureStoreResult> written = window.write("stream_key/1", "later-key");
            ASSERT_TRUE(waitFor(written));
            EXPECT_TRUE(window.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        } else {
            // The next start cannot carry the kept change out; the operator changes the key, and it too stays unstored.
            ASSERT_TRUE(keptAhead());
            keyring->answerDelayMs = kNeverMs;
            SecureStore window(std::make_unique<MemorySecureBackend>(keyring), folder);
            window.write("stream_key/1", "later-key");
            EXPECT_EQ(window.finishAtQuit(QDeadlineTimer(kQuitMs)), QStringList{"stream_key/1"});
        }
        EXPECT_NE(keptValue(folder, "stream_key/1"), std::optional<QString>("ahead-key"));

        keyring = std::make_shared<MemorySecureBackend::State>();
        keyring->entries = {{"stream_key/1", laterStored ? "later-key" : "old-key"}};
        SecureStore next(std::make_unique<MemorySecureBackend>(keyring), folder);
        QFuture<SecureStoreResult> read = next.read("stream_key/1");
        ASSERT_TRUE(waitFor(read));
        EXPECT_EQ(read.result().value, "later-key");
        EXPECT_TRUE(next.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        EXPECT_EQ(keyring->entries.value("stream_key/1"), "later-key");
    }
}

}  // namespace
