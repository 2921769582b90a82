// A save that fails is told: the settings file or the secure store that could not write says so
// (what and why) until a later save succeeds, and that save writes everything still pending. Data
// that could not be read is named as kept aside only once its copy is on disk.
#include "services/account/session.h"
#include "services/store/diagnostics.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/stored_data_backup.h"
#include "support/memory_secure_backend.h"
#include "support/qt_test_app.h"
#include "services/store/save_failures.h"
#include "ui/kit/save_failure_notice.h"
#include "ui/kit/unreadable_data_notice.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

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

class SaveFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        // A file where the settings file's folder should be: no one, root included, can write there.
        QFile blocker(blockerPath());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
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
