// A save that fails is told: the settings file or the secure store that could not write says so
// (what and why) until a later save succeeds, and that save writes everything still pending. Data
// that could not be read is named as kept aside only once its copy is on disk.
#include "services/account/session.h"
#include "services/store/diagnostics.h"
#include "services/store/file_secure_backend.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/stored_data_backup.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "services/store/save_failures.h"
#include "ui/kit/save_failure_notice.h"
#include "ui/kit/unreadable_data_notice.h"
#include "ui/text/app_locale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

bool logHas(const QString& part) {
    for (const QString& line : Diagnostics::instance().lines())
        if (line.contains(part)) return true;
    return false;
}

bool logHasNoneOf(const QStringList& lines, const QString& part) {
    for (const QString& line : lines)
        if (line.contains(part)) return false;
    return true;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While it lives, no file of this process may grow past `bytes`: a write past it fails with EFBIG
// (the signal it would also raise is ignored). It holds for every thread of the process, so it is
// kept to the few lines that need it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before_), 0);
        signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &before_), 0);
        std::signal(SIGXFSZ, signalBefore_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signalBefore_)(int) = SIG_DFL;
};

// While it lives, `folder` takes new files from this thread (and from threads it starts) but
// cannot be opened to be read: its owner may write and search it, not list it. The superuser, whom
// folder permissions do not bind, gives up for this thread the capabilities that override them
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH; threads it starts meanwhile inherit that), and is then
// bound by the owner's bits like anyone else: it keeps its own identity, so it reaches the folder
// through whatever temporary folder it is in (one of its own, even at mode 0700), and the rest of
// the process is left as it is. `holds()` says whether it worked, and `why()` why not.
class UnlistableFolder {
public:
    explicit UnlistableFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        if (::geteuid() == 0) dropped_ = setFolderOverride(false);
        ::chmod(path_.constData(), 0300);
    }
    ~UnlistableFolder() {
        if (dropped_) setFolderOverride(true);
        ::chmod(path_.constData(), 0700);
    }
    UnlistableFolder(const UnlistableFolder&) = delete;
    UnlistableFolder& operator=(const UnlistableFolder&) = delete;

    bool holds() const { return why().isEmpty(); }
    QString why() const {
        const QString user = ::geteuid() == 0 ? (dropped_ ? QStringLiteral("the superuser without its folder capabilities")
                                                          : QStringLiteral("the superuser, whose capabilities could not be dropped"))
                                              : QStringLiteral("user %1").arg(::geteuid());
        const int listed = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        if (listed >= 0) {
            ::close(listed);
            return QStringLiteral("%1 can still list %2").arg(user, QFile::decodeName(path_));
        }
        const QByteArray probe = path_ + "/probe";
        const int made = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (made < 0)
            return QStringLiteral("%1 cannot make files in %2 (%3): a folder above it keeps it out")
                .arg(user, QFile::decodeName(path_), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(made);
        ::unlink(probe.constData());
        return {};
    }

private:
    // Gives up (or takes back) this thread's capabilities that override folder permissions.
    static bool setFolderOverride(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        const __u32 mask = CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH);
        data[0].effective = on ? (data[0].effective | (data[0].permitted & mask)) : (data[0].effective & ~mask);
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    QByteArray path_;
    bool dropped_ = false;
};

// A studio document of `scenes` scenes, about 500 bytes each.
QString studioDocument(int scenes) {
    QString list;
    for (int i = 0; i < scenes; ++i)
        list += QStringLiteral(R"({"id":"scene-%1","name":"Scène %1","background":4278190080,"layers":[)"
                               R"({"source":"cam-%1","x":0,"y":0,"w":1920,"h":1080,"opacity":1,"fit":1,"visible":true},)"
                               R"({"source":"lower-third","x":120,"y":860,"w":1680,"h":160,"opacity":0.9,"fit":0,"visible":true,)"
                               R"("radius":12,"crop":[0,0,0,0]}]},)")
                    .arg(i);
    list.chop(1);
    return QStringLiteral(R"({"sources":[],"scenes":[%1],"destinations":[],"program":"scene-0","preview":null})").arg(list);
}

class SaveFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        // A file where the settings file's folder should be: no one, root included, can write there.
        QFile blocker(blockerPath());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Failures other suites left told (a secure store without a keyring) are not this test's.
        SaveFailures::instance().succeeded(saved_in::kSettings);
        SaveFailures::instance().succeeded(saved_in::kSecureStore);
        Diagnostics::instance().clear();
        takeUnreadableStores();
        takeUnkeptStores();
    }
    void TearDown() override {
        PreferenceStore::usePath(dir_.filePath("after.ini"));
        PreferenceStore::instance().sync();
        SaveFailures::instance().succeeded(saved_in::kSettings);
        SaveFailures::instance().succeeded(saved_in::kSecureStore);
        takeUnreadableStores();
        takeUnkeptStores();
    }
    QString blockerPath() const { return dir_.filePath("Fennix"); }
    QString blockedPath() const { return dir_.filePath("Fennix/fennix.ini"); }

    QTemporaryDir dir_;
    std::shared_ptr<MemorySecureBackend::State> secrets_ = std::make_shared<MemorySecureBackend::State>();
    SecureStore secure_{std::make_unique<MemorySecureBackend>(secrets_)};
};

TEST(SaveFailureReason, SaysWhyInPlainWords) {
    const struct {
        int error;
        const char* reason;
    } cases[] = {
        {ENOSPC, "no space left on the disk"},
        {EDQUOT, "no space left on the disk"},
        {EROFS, "the disk is read-only"},
        {EACCES, "permission denied"},
        {EPERM, "permission denied"},
        {ENOTDIR, "a part of its folder's path is a file"},
        {ENOENT, "its folder is missing"},
        {EIO, "the disk reported an error"},
        {EFBIG, "the file is too large"},
        {EINVAL, "the file could not be written"},
    };
    for (const auto& c : cases) EXPECT_EQ(saveFailureReason(c.error), QString(c.reason)) << c.error;

    const struct {
        SecureStoreFailure failure;
        int error;
        const char* reason;
    } secure[] = {
        {SecureStoreFailure::accessDenied, ENOSPC, "no space left on the disk"},
        {SecureStoreFailure::locked, 0, "the keyring is locked"},
        {SecureStoreFailure::timedOut, 0, "the keyring did not answer"},
        {SecureStoreFailure::accessDenied, 0, "the keyring refused it"},
        {SecureStoreFailure::noService, 0, "no keyring or secrets file could be used"},
        {SecureStoreFailure::damaged, 0, "the secrets file is damaged"},
        {SecureStoreFailure::busy, 0, "another instance of the studio is writing the secrets file"},
        {SecureStoreFailure::tooLarge, 0, "the secrets file has no room for it"},
        {SecureStoreFailure::failed, 0, "the secure store refused it"},
    };
    for (const auto& c : secure) EXPECT_EQ(saveFailureReason(c.failure, c.error), QString(c.reason)) << c.reason;
}

TEST(SaveFailureNoticeText, NamesWhatAndWhy) {
    const struct {
        QList<SaveFailure> failures;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{{"settings", "no space left on the disk"}},
         "Changes could not be saved (settings: no space left on the disk). The studio keeps trying and saves them as "
         "soon as it can; changes not yet saved are lost if it is closed."},
        {{{"secure store", "the keyring is locked"}}, "Changes could not be saved (secure store: the keyring is locked)."},
        {{{"secure store", "another instance of the studio is writing the secrets file", true}},
         "Changes could not be saved (secure store: another instance of the studio is writing the secrets file). The "
         "studio keeps trying and saves them as soon as it can; changes not yet saved are lost if it is closed."},
        {{{"secure store", "permission denied"}, {"settings", "permission denied"}},
         "Changes could not be saved (secure store: permission denied; settings: permission denied). The studio keeps "
         "trying and saves them as soon as it can; changes not yet saved are lost if it is closed."},
    };
    for (const auto& c : cases) EXPECT_EQ(saveFailureNotice(c.failures), QString(c.text)) << c.text;
}

// The settings file cannot be written: the failure is told with why, stays while writes fail, and
// the first write that succeeds (once the file in the way is gone) writes every change still
// pending and clears it.
TEST_F(SaveFailureTest, ASettingsFileThatCannotBeWrittenIsToldUntilAWriteSucceeds) {
    PreferenceStore::usePath(blockedPath());
    PreferenceStore& prefs = PreferenceStore::instance();
    prefs.setString("program", "scene 2");
    EXPECT_FALSE(prefs.sync());
    const QList<SaveFailure> failing{{"settings", "a part of its folder's path is a file"}};
    EXPECT_EQ(SaveFailures::instance().current(), failing);
    EXPECT_TRUE(saveFailureNotice(SaveFailures::instance().current()).contains("could not be saved"));
    EXPECT_TRUE(logHas("Changes to the settings could not be saved (a part of its folder's path is a file)"));

    // Later changes fail the same way; the failure stays.
    prefs.setNumber("cw", 1280);
    EXPECT_FALSE(prefs.sync());
    EXPECT_EQ(SaveFailures::instance().current(), failing);

    ASSERT_TRUE(QFile::remove(blockerPath()));
    EXPECT_TRUE(prefs.sync());
    EXPECT_TRUE(SaveFailures::instance().current().isEmpty());
    EXPECT_TRUE(logHas("Changes to the settings are saved again."));
    QSettings onDisk(blockedPath(), QSettings::IniFormat);
    EXPECT_EQ(onDisk.value("program").toString(), "scene 2");
    EXPECT_EQ(onDisk.value("cw").toInt(), 1280);
}

// A settings file that is a link into a folder that cannot be made (a file is in its way): the
// failure is told with why, and the log names that folder, not the link's own, which is there.
// Once the file in the way is gone, the folders are made and the change is saved.
TEST_F(SaveFailureTest, ALinkIntoAFolderThatCannotBeMadeNamesThatFolder) {
    const QString link = dir_.filePath("fennix.ini");
    const QString folder = blockerPath() + "/dotfiles";
    const QString target = folder + "/fennix.conf";
    ASSERT_TRUE(QFile::link(target, link));
    PreferenceStore::usePath(link);
    PreferenceStore& prefs = PreferenceStore::instance();
    prefs.setString("program", "scene 2");
    EXPECT_FALSE(prefs.sync());
    EXPECT_EQ(SaveFailures::instance().current(), (QList<SaveFailure>{{"settings", "a part of its folder's path is a file"}}));
    EXPECT_TRUE(logHas("its folder " + folder + " could not be made"))
        << Diagnostics::instance().lines().join('\n').toStdString();

    ASSERT_TRUE(QFile::remove(blockerPath()));
    EXPECT_TRUE(prefs.sync());
    EXPECT_TRUE(SaveFailures::instance().current().isEmpty());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QSettings(target, QSettings::IniFormat).value("program").toString(), "scene 2");
}

// Without a new change, the writer tries again on its own.
TEST_F(SaveFailureTest, AFailedWriteIsTriedAgainWithoutANewChange) {
    PreferenceStore::usePath(blockedPath());
    PreferenceStore::instance().setString("program", "scene 3");
    EXPECT_FALSE(PreferenceStore::instance().sync());
    ASSERT_TRUE(QFile::remove(blockerPath()));
    EXPECT_TRUE(pumpUntil([] { return SaveFailures::instance().current().isEmpty(); }, 20000));
    EXPECT_EQ(QSettings(blockedPath(), QSettings::IniFormat).value("program").toString(), "scene 3");
}

// A secure-store write that is refused is told; one that succeeds clears it. A copy of damaged
// data that cannot be kept is told by the notice of damaged data instead.
TEST_F(SaveFailureTest, ASecureStoreWriteThatFailsIsToldUntilOneSucceeds) {
    secrets_->refusesWrite = [](const QString&) { return true; };
    EXPECT_TRUE(waitFor(secure_.write("channels.bad.20261216T090000Z", "x")));
    EXPECT_TRUE(SaveFailures::instance().current().isEmpty());
    EXPECT_TRUE(waitFor(secure_.write("stream_key", "k")));
    EXPECT_EQ(SaveFailures::instance().current(), (QList<SaveFailure>{{"secure store", "the keyring refused it"}}));
    EXPECT_TRUE(logHas("Changes to the secure store could not be saved (the keyring refused it)"));
    secrets_->refusesWrite = nullptr;
    EXPECT_TRUE(waitFor(secure_.write("stream_key", "k")));
    EXPECT_TRUE(SaveFailures::instance().current().isEmpty());
}

// Another instance of the studio holds the secrets file's lock past the wait: the refusal is told
// with that reason, reads answer with what was asked, and the refused changes are tried again by
// themselves until they are stored, a later change of a key taking its earlier one's place.
TEST_F(SaveFailureTest, SecretsRefusedWhileAnotherInstanceHoldsTheFileAreTriedAgainUntilStored) {
    auto file = std::make_unique<FileSecureBackend>(dir_.filePath("secrets"), FileSecureBackend::Options{20});
    const QString lockPath = file->lockPath();
    const QString folder = file->folder();
    SecureStore secure(std::move(file));
    secure.setRetryWaits(20, 100);
    ASSERT_TRUE(waitFor(secure.write("user", "u")));
    QLockFile held(lockPath);
    ASSERT_TRUE(held.tryLock(0));

    const QFuture<SecureStoreResult> refused = secure.write("stream_key/1", "live_1");
    ASSERT_TRUE(waitFor(refused));
    EXPECT_EQ(refused.result().failure, SecureStoreFailure::busy);
    const QList<SaveFailure> told{{"secure store", "another instance of the studio is writing the secrets file", true}};
    EXPECT_EQ(SaveFailures::instance().current(), told);
    EXPECT_TRUE(saveFailureNotice(told).contains("another instance of the studio"));
    ASSERT_TRUE(waitFor(secure.write("stream_key/1", "live_1b")));
    ASSERT_TRUE(waitFor(secure.remove("user")));
    const QFuture<SecureStoreResult> key = secure.read("stream_key/1");
    const QFuture<SecureStoreResult> user = secure.read("user");
    ASSERT_TRUE(waitFor(key) && waitFor(user));
    EXPECT_EQ(key.result().value, "live_1b");
    EXPECT_FALSE(user.result().found);
    EXPECT_EQ(SaveFailures::instance().current(), told) << "still refused while the lock is held";

    held.unlock();
    EXPECT_TRUE(sleepUntil([] { return SaveFailures::instance().current().isEmpty(); }));
    const FileSecureBackend::Contents stored = FileSecureBackend(folder).contents(nullptr);
    EXPECT_EQ(stored.entries, (QMap<QString, QString>{{"stream_key/1", "live_1b"}}));
    EXPECT_EQ(stored.removed, QStringList{"user"});
}

// Refusals the same change meets every time are told as refused and never held: reads answer
// with what the file stores (one asked while the write runs too), nothing is tried again, and the
// notice says the change was not saved and why, without saying that the studio keeps trying.
TEST_F(SaveFailureTest, AChangeRefusedForGoodIsToldAsRefusedAndNeverHeld) {
    const QString pastTheLimit(int(FileSecureBackend::kMaxFileBytes), QLatin1Char('k'));
    const QString folder = dir_.filePath("secrets");
    SecureStore secure(std::make_unique<FileSecureBackend>(folder, FileSecureBackend::Options{20}));
    secure.setRetryWaits(10, 20);
    ASSERT_TRUE(waitFor(secure.write("stream_key/1", "live_1")));

    const QFuture<SecureStoreResult> refused = secure.write("stream_key/1", pastTheLimit);
    const QFuture<SecureStoreResult> duringTheWrite = secure.read("stream_key/1");
    ASSERT_TRUE(waitFor(refused) && waitFor(duringTheWrite));
    EXPECT_FALSE(refused.result().ok);
    EXPECT_EQ(refused.result().failure, SecureStoreFailure::tooLarge);
    EXPECT_TRUE(duringTheWrite.result().value == "live_1") << "read while the write ran";
    const QFuture<SecureStoreResult> after = secure.read("stream_key/1");
    ASSERT_TRUE(waitFor(after));
    EXPECT_TRUE(after.result().value == "live_1") << "read after the refusal";

    const QList<SaveFailure> told{{"secure store", "the secrets file has no room for it", false}};
    EXPECT_EQ(SaveFailures::instance().current(), told);
    EXPECT_EQ(saveFailureNotice(told), "Changes could not be saved (secure store: the secrets file has no room for it).");
    AppLocale::instance().set(QStringLiteral("fr"));
    EXPECT_EQ(saveFailureNotice(told),
              QString::fromUtf8("Des modifications n'ont pas pu être enregistrées (stockage sécurisé : le fichier de "
                                "secrets n'a pas assez de place)."));
    AppLocale::instance().set(QStringLiteral("en"));

    // Nothing held: a later change of another key is stored, and the refused one never comes back.
    ASSERT_TRUE(waitFor(secure.write("token", "t")));
    EXPECT_EQ(FileSecureBackend(folder).contents(nullptr).entries,
              (QMap<QString, QString>{{"stream_key/1", "live_1"}, {"token", "t"}}));
    const QFuture<SecureStoreResult> later = secure.read("stream_key/1");
    ASSERT_TRUE(waitFor(later));
    EXPECT_TRUE(later.result().value == "live_1");
}

// Changes refused while another instance held the secrets file's lock wait for their next try;
// when the studio quits before it, they are tried once more: stored when the lock is free again,
// logged when it is still held.
TEST_F(SaveFailureTest, AQuitTriesOnceMoreTheChangesWaitingForTheirNextTry) {
    for (const bool freeAtQuit : {true, false}) {
        const std::string what = freeAtQuit ? "lock free at the quit" : "lock still held at the quit";
        QTemporaryDir home;
        auto file = std::make_unique<FileSecureBackend>(home.filePath("secrets"), FileSecureBackend::Options{20});
        const QString lockPath = file->lockPath();
        const QString folder = file->folder();
        SecureStore secure(std::move(file));
        secure.setRetryWaits(3'600'000, 3'600'000);  // no try of their own before the quit
        ASSERT_TRUE(QDir().mkpath(folder)) << what;
        QLockFile held(lockPath);
        ASSERT_TRUE(held.tryLock(0)) << what;
        const QFuture<SecureStoreResult> key = secure.write("stream_key/1", "live_1");
        const QFuture<SecureStoreResult> pin = secure.write("lock_hash", "digest");
        ASSERT_TRUE(waitFor(key) && waitFor(pin)) << what;
        ASSERT_EQ(key.result().failure, SecureStoreFailure::busy) << what;
        if (freeAtQuit) held.unlock();
        const int log = int(Diagnostics::instance().lines().size());

        const QStringList notStored = secure.finishAtQuit(QDeadlineTimer(kHangMs));
        EXPECT_EQ(notStored, freeAtQuit ? QStringList() : (QStringList{"lock_hash", "stream_key/1"})) << what;
        const FileSecureBackend::Contents stored = FileSecureBackend(folder).contents(nullptr);
        const QStringList lines = Diagnostics::instance().lines().mid(log);
        if (freeAtQuit) {
            EXPECT_EQ(stored.entries, (QMap<QString, QString>{{"lock_hash", "digest"}, {"stream_key/1", "live_1"}})) << what;
            EXPECT_TRUE(SaveFailures::instance().current().isEmpty()) << what;
            EXPECT_TRUE(logHasNoneOf(lines, "before the studio closed")) << what;
        } else {
            EXPECT_TRUE(stored.entries.isEmpty()) << what;
            EXPECT_FALSE(logHasNoneOf(lines, "secure store: 2 changes could not be stored before the studio closed and "
                                             "are not saved (lock_hash, stream_key/1)"))
                << what << lines.join('\n').toStdString();
            SaveFailures::instance().succeeded(saved_in::kSecureStore);
        }
    }
}

// A write that runs out of room part way (here past a file-size limit, as on a nearly full disk)
// replaces nothing: the file stays byte for byte as it was, no half-written file is left beside
// it, the failure is told with its reason, and the change stays held until a write succeeds.
TEST_F(SaveFailureTest, AWriteCutShortLeavesTheFileAsItWasAndIsTold) {
    const QString folder = dir_.filePath("config");
    const QString path = folder + "/fennix.ini";
    const QString studio = studioDocument(1500);
    {
        QSettings made(path, QSettings::IniFormat);
        made.setValue("studio_v1", studio);
        made.setValue("program", "scene-0");
        made.setValue("cw", 1280);
        made.sync();
        ASSERT_EQ(made.status(), QSettings::NoError);
    }
    const QByteArray before = fileBytes(path);
    ASSERT_GT(before.size(), 450 * 1024);
    PreferenceStore::usePath(path);
    PreferenceStore& prefs = PreferenceStore::instance();
    {
        const FileSizeLimit limit(rlim_t(before.size() / 2));
        prefs.setString("program", "scene-958");
        EXPECT_FALSE(prefs.sync());
        EXPECT_EQ(SaveFailures::instance().current(), (QList<SaveFailure>{{"settings", "the file is too large"}}));
    }
    EXPECT_TRUE(logHas("Changes to the settings could not be saved (the file is too large)"));
    EXPECT_TRUE(fileBytes(path) == before) << "the file on disk changed: " << fileBytes(path).size() << " bytes";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"fennix.ini"});
    EXPECT_EQ(prefs.pendingCount(), 1);

    // With room again, the change held is written and the rest of the file is whole.
    EXPECT_TRUE(prefs.sync());
    EXPECT_TRUE(SaveFailures::instance().current().isEmpty());
    EXPECT_EQ(prefs.pendingCount(), 0);
    QSettings onDisk(path, QSettings::IniFormat);
    EXPECT_EQ(onDisk.value("program").toString(), "scene-958");
    EXPECT_TRUE(onDisk.value("studio_v1").toString() == studio);
    EXPECT_EQ(onDisk.value("cw").toInt(), 1280);
}

// While writes fail, a key changed a thousand times holds one change (its last value), not a
// thousand; the write that succeeds later writes that value.
TEST_F(SaveFailureTest, AThousandChangesOfOneKeyWhileWritesFailHoldOneChange) {
    PreferenceStore::usePath(blockedPath());
    PreferenceStore& prefs = PreferenceStore::instance();
    for (int i = 0; i < 1000; ++i) prefs.setString("studio_v1", studioDocument(1 + i % 3));
    prefs.setString("program", "scene-2");
    EXPECT_FALSE(prefs.sync());
    EXPECT_EQ(prefs.pendingCount(), 2);
    prefs.remove("program");
    EXPECT_FALSE(prefs.sync());
    EXPECT_EQ(prefs.pendingCount(), 2);

    ASSERT_TRUE(QFile::remove(blockerPath()));
    EXPECT_TRUE(prefs.sync());
    EXPECT_EQ(prefs.pendingCount(), 0);
    QSettings onDisk(blockedPath(), QSettings::IniFormat);
    EXPECT_EQ(onDisk.value("studio_v1").toString(), studioDocument(1 + 999 % 3));
    EXPECT_FALSE(onDisk.contains("program"));
}

// A settings file that cannot be written for a while (its folder swapped for a file; no file
// allowed to grow at all, as on a disk with no room left even for the lock file), with a file in
// place from before: the first write once it is mended is told as saved, never as failed, and no
// message ever says "(Success)".
TEST_F(SaveFailureTest, TheFirstWriteAfterTheFolderIsMendedIsToldAsSaved) {
    const QString folder = dir_.filePath("home");
    const QString path = folder + "/fennix.ini";
    std::optional<FileSizeLimit> noRoom;
    const struct {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        const char* reason;
    } cases[] = {
        {"folder swapped for a file",
         [&] {
             ASSERT_TRUE(QDir().rename(folder, dir_.filePath("home-away")));
             QFile blocker(folder);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         [&] {
             ASSERT_TRUE(QFile::remove(folder));
             ASSERT_TRUE(QDir().rename(dir_.filePath("home-away"), folder));
         },
         "a part of its folder's path is a file"},
        {"no file may grow", [&] { noRoom.emplace(0); }, [&] { noRoom.reset(); }, "the file could not be written"},
    };
    for (const auto& c : cases) {
        {
            QSettings made(path, QSettings::IniFormat);
            made.setValue("studio_v1", studioDocument(20));
            made.setValue("program", "scene-0");
        }
        PreferenceStore::usePath(path);
        PreferenceStore& prefs = PreferenceStore::instance();
        c.breakIt();
        prefs.setString("program", "scene-3");
        EXPECT_FALSE(prefs.sync()) << c.name;
        prefs.setString("program", "scene-4");
        EXPECT_FALSE(prefs.sync()) << c.name;
        EXPECT_EQ(SaveFailures::instance().current(), (QList<SaveFailure>{{"settings", c.reason}})) << c.name;

        c.mendIt();
        const qsizetype linesBefore = Diagnostics::instance().lines().size();
        EXPECT_TRUE(prefs.sync()) << c.name;
        EXPECT_TRUE(SaveFailures::instance().current().isEmpty()) << c.name;
        const QStringList lines = Diagnostics::instance().lines();
        const QStringList afterMend = lines.mid(linesBefore);
        EXPECT_TRUE(logHasNoneOf(afterMend, "could not be saved")) << c.name << "\n" << afterMend.join('\n').toStdString();
        EXPECT_TRUE(logHas("Changes to the settings are saved again.")) << c.name;
        EXPECT_TRUE(logHasNoneOf(lines, "(Success)")) << c.name << "\n" << lines.join('\n').toStdString();
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("program").toString(), "scene-4") << c.name;
        PreferenceStore::usePath(dir_.filePath("between.ini"));
        Diagnostics::instance().clear();
    }
}

// The new file is in place once it is renamed over the old one: a folder that cannot be opened
// to be flushed after that is told in the log as saved but not flushed, never as a save that
// failed (which would be told again every few seconds while the change is on disk).
TEST_F(SaveFailureTest, AFolderThatCannotBeFlushedAfterTheRenameIsToldAsSaved) {
    const QString folder = dir_.filePath("unlistable");
    const QString path = folder + "/fennix.ini";
    {
        UnlistableFolder unlistable(folder);
        if (!unlistable.holds()) GTEST_SKIP() << "the folder could not be made unlistable for this test: " << unlistable.why().toStdString();
        // Opened here, so that its writer has this thread's file-system identity.
        PreferenceStore::usePath(path);
        PreferenceStore& prefs = PreferenceStore::instance();
        prefs.setString("program", "scene-2");
        EXPECT_TRUE(prefs.sync());
        EXPECT_TRUE(SaveFailures::instance().current().isEmpty());
        EXPECT_EQ(prefs.pendingCount(), 0);
        prefs.setString("program", "scene-3");
        EXPECT_TRUE(prefs.sync());
        PreferenceStore::usePath(dir_.filePath("after.ini"));
    }
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("program").toString(), "scene-3");
    EXPECT_TRUE(logHas("Saved " + path + ", but its folder " + folder + " could not be flushed to the disk"))
        << Diagnostics::instance().lines().join('\n').toStdString();
    EXPECT_FALSE(logHas("could not be saved"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"fennix.ini"});
}

// One refused secure entry stays told while other entries save, until that entry itself is
// written or removed.
TEST_F(SaveFailureTest, ARefusedSecureEntryStaysToldUntilItIsSavedOrRemoved) {
    const QList<SaveFailure> refused{{"secure store", "the keyring refused it"}};
    for (const bool removeIt : {false, true}) {
        secrets_->refusesWrite = [](const QString& key) { return key == "token"; };
        EXPECT_TRUE(waitFor(secure_.write("token", "t")));
        EXPECT_EQ(SaveFailures::instance().current(), refused);
        EXPECT_TRUE(waitFor(secure_.write("base_url", "https://panel.example")));
        EXPECT_TRUE(waitFor(secure_.remove("user")));
        EXPECT_EQ(SaveFailures::instance().current(), refused) << "after other entries saved";
        secrets_->refusesWrite = nullptr;
        EXPECT_TRUE(waitFor(secure_.write("channels", "[]")));
        EXPECT_EQ(SaveFailures::instance().current(), refused) << "the refused entry is still not stored";
        EXPECT_TRUE(waitFor(removeIt ? secure_.remove("token") : secure_.write("token", "t")));
        EXPECT_TRUE(SaveFailures::instance().current().isEmpty()) << (removeIt ? "removed" : "written");
    }
}

// With the settings file unwritable, a copy of damaged data never reaches the disk: the notice
// says the data was left in place, never that it was kept aside; a secure copy whose listing
// cannot be saved is removed again, so no copy is left unlisted.
TEST_F(SaveFailureTest, TheResetNoticeSaysKeptAsideOnlyWhenTheCopyIsOnDisk) {
    PreferenceStore::usePath(blockedPath());
    PreferenceStore::instance().setString("history", "[{\"channel\":\"A\"");
    secrets_->entries.insert("channels", R"([{"id":3,"name":"C3"},{"id":"x"}])");
    BroadcastHistory history;
    ASSERT_TRUE(waitFor(history.load()));
    Session session(&secure_);
    ASSERT_TRUE(waitFor(session.load()));
    drainEvents();

    const QStringList kept = takeUnreadableStores();
    const QStringList unkept = takeUnkeptStores();
    EXPECT_TRUE(kept.isEmpty()) << kept.join(", ").toStdString();
    EXPECT_EQ(unkept, (QStringList{"history", "channels"}));
    const QString notice = unreadableDataNotice(kept, unkept);
    EXPECT_FALSE(notice.contains("kept aside")) << notice.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return keptAsideCopiesOf("channels", secrets_->entries.keys()).isEmpty(); }));
    EXPECT_EQ(secrets_->entries.value("channels"), R"([{"id":3,"name":"C3"},{"id":"x"}])");
}

}  // namespace
