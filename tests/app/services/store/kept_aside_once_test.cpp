// Damaged saved data is kept aside once: the store then writes its key again from what it read,
// so later starts load cleanly and say nothing; the same damage is never copied twice in a row;
// pruning keeps ten copies of a key, the copy a start has just made among them whatever the clock
// says; copies never crowd the secrets file; and the notice names a store as kept aside only once
// its copy is written.
#include "unreadable_store_cases.h"

#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/store/file_secure_backend.h"
#include "support/manual_clock.h"
#include "support/preference_folder.h"
#include "ui/kit/unreadable_data_notice.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A damaged value of the store that tells `label` apart.
QVariant damagedAs(const Store& s, const QString& label) {
    QVariant value = s.stored(Damage::damaged);
    if (value.typeId() == QMetaType::QStringList) {
        QStringList texts = value.toStringList();
        texts.last() += label;
        return texts;
    }
    return value.toString() + label;
}

// What a copy of that damaged value holds.
QVariant copyOf(const Store& s, const QVariant& value) {
    return s.list ? QVariant(QStringList{value.toStringList().last()}) : value;
}

class KeptAsideOnceTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        ASSERT_TRUE(dir_.isValid());
        PreferenceStore::usePath(path());
        takeUnreadableStores();
        takeUnkeptStores();
    }
    void TearDown() override {
        stored_data::useClock(nullptr);
        takeUnreadableStores();
        takeUnkeptStores();
    }
    QString path() const { return dir_.filePath("prefs.ini"); }

    // A new start: the preference store reads its file again.
    void restart() {
        PreferenceStore::instance().sync();
        PreferenceStore::usePath(PreferenceStore::instance().filePath());
    }

    PreferenceFolder dir_;
    std::shared_ptr<MemorySecureBackend::State> secrets_ = std::make_shared<MemorySecureBackend::State>();
    SecureStore secure_{std::make_unique<MemorySecureBackend>(secrets_)};
};

// Damaged once, then three starts with nothing changed: one copy, one notice, and the good
// records load at every start.
TEST_F(KeptAsideOnceTest, TheSameDamageAtThreeStartsLeavesOneCopyAndOneNotice) {
    for (const Store& s : stores()) {
        const std::string what = s.name.toStdString();
        PreferenceStore::usePath(dir_.filePath(s.key + ".ini"));
        secrets_->entries.clear();
        store(s, s.stored(Damage::badRecordInTheMiddle), *secrets_);
        if (s.name == "settings") {
            PreferenceStore::instance().setNumber("cw", 1000);
            PreferenceStore::instance().setNumber("vkbps", 3210);
        }
        for (int start = 1; start <= 3; ++start) {
            PreferenceStore::instance().sync();
            PreferenceStore::usePath(dir_.filePath(s.key + ".ini"));
            EXPECT_EQ(s.goodRecords(secure_), s.goodInTheMiddle) << what << ", start " << start;
            drainEvents();
            EXPECT_EQ(takeUnreadableStores(), start == 1 ? QStringList{s.name} : QStringList()) << what << ", start " << start;
            EXPECT_EQ(keptCopies(s, *secrets_),
                      QVariantList{expectedCopy(s, Damage::badRecordInTheMiddle, s.stored(Damage::badRecordInTheMiddle))})
                << what << ", start " << start;
        }
    }
}

// The sign-in and app lock entries the same way: among them a damaged count of wrong PINs with
// no PIN set, and a damaged manual destination beside a panel sign-in.
TEST_F(KeptAsideOnceTest, DamagedSignInAndLockEntriesAreKeptAsideOnce) {
    const QString user = R"({"id":7,"name":"U","email":"u@x","locale":"en"})";
    const QString digest = AppLock::digest("1234", "salt");
    struct Case {
        const char* key;
        QString damaged;
        bool pin;
    };
    const Case cases[] = {
        {"user", R"({"id":"seven"})", false},
        {"manual_channel", R"({"id":"x"})", false},
        {"channels", R"([{"id":3,"name":"C3"},{"id":"x"}])", false},
        {"lock_failures", "many", false},
        {"lock_failures", "many", true},
        {"lock_prompted", "yes", true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.key) + (c.pin ? " with a PIN" : " without a PIN");
        PreferenceStore::usePath(dir_.filePath(QString::fromLatin1(c.key) + (c.pin ? "-pin.ini" : ".ini")));
        secrets_->entries = {{"token", "t"}, {"user", user}, {"channels", R"([{"id":3,"name":"C3"}])"}};
        if (c.pin) {
            secrets_->entries.insert("lock_salt", "salt");
            secrets_->entries.insert("lock_hash", digest);
        }
        secrets_->entries.insert(c.key, c.damaged);
        MemoryPinMarker marker;
        for (int start = 1; start <= 3; ++start) {
            Session session(&secure_);
            ASSERT_TRUE(waitFor(session.load()));
            AppLock lock(&secure_, nullptr, {}, &marker);
            ASSERT_TRUE(waitFor(lock.load()));
            drainEvents();
            EXPECT_EQ(session.token(), QString("t")) << what;
            EXPECT_EQ(session.channels().size(), 1) << what;
            EXPECT_EQ(lock.hasPin(), c.pin) << what;
            EXPECT_FALSE(lock.storeUnreadable()) << what;
            EXPECT_EQ(takeUnreadableStores(),
                      start == 1 ? QStringList{QString::fromLatin1(QByteArray(c.key).startsWith("lock") ? "app lock"
                                                                   : QByteArray(c.key) == "channels"   ? "channels"
                                                                                                       : "sign-in")}
                                 : QStringList())
                << what << ", start " << start;
            const QStringList copies = keptAsideCopiesOf(c.key, secrets_->entries.keys());
            ASSERT_EQ(copies.size(), 1) << what << ", start " << start;
            EXPECT_EQ(secrets_->entries.value(copies.first()), c.damaged) << what;
        }
        // What the entry holds now reads cleanly: the count as the lock took it (five wrong PINs).
        if (QByteArray(c.key) == "lock_failures") {
            EXPECT_EQ(secrets_->entries.value("lock_failures").section(':', 0, 0), c.pin ? "5" : "") << what;
        }
    }
}

// Damage A is kept; then damage B is written again before each of twelve starts that never save:
// B is kept once, and A stays.
TEST_F(KeptAsideOnceTest, DamageAKeptThenBLeftUnsavedOverTwelveStartsKeepsA) {
    for (const Store& s : stores()) {
        const std::string what = s.name.toStdString();
        PreferenceStore::usePath(dir_.filePath(s.key + ".ini"));
        secrets_->entries.clear();
        const QVariant a = damagedAs(s, "A");
        const QVariant b = damagedAs(s, "B");
        store(s, a, *secrets_);
        for (int start = 0; start <= 12; ++start) {
            if (start > 0) store(s, b, *secrets_);
            PreferenceStore::instance().sync();
            PreferenceStore::usePath(dir_.filePath(s.key + ".ini"));
            s.goodRecords(secure_);
            drainEvents();
            EXPECT_EQ(takeUnreadableStores(), start <= 1 ? QStringList{s.name} : QStringList()) << what << ", start " << start;
        }
        EXPECT_EQ(keptCopies(s, *secrets_), (QVariantList{copyOf(s, a), copyOf(s, b)})) << what;
    }
}

// Copies an earlier version made at every start (the oldest a single "<key>.bad"): a new damage
// removes the oldest beyond ten, whatever they hold, and keeps the one made now.
TEST_F(KeptAsideOnceTest, PruningRemovesTheOldestCopiesBeyondTen) {
    PreferenceStore& prefs = PreferenceStore::instance();
    prefs.setString("history.bad", "B");
    prefs.setString("history.bad.20260101T000000Z", "A");
    for (int i = 1; i <= 9; ++i) prefs.setString(QStringLiteral("history.bad.20260101T00000%1Z").arg(i), "B");
    prefs.setString("history", "C");
    restart();
    BroadcastHistory history;
    ASSERT_TRUE(waitFor(history.load()));
    restart();
    const QStringList copies = keptAsideCopiesOf("history", PreferenceStore::instance().keys());
    ASSERT_EQ(copies.size(), 10);
    EXPECT_FALSE(copies.contains("history.bad"));
    EXPECT_FALSE(copies.contains("history.bad.20260101T000000Z"));
    EXPECT_EQ(copies.first(), "history.bad.20260101T000001Z");
    EXPECT_EQ(PreferenceStore::instance().getString(copies.last()), "C");
}

// Thirty starts, each with damage of its own: at most ten copies of each key stay, the newest
// among them.
TEST_F(KeptAsideOnceTest, ThirtyStartsWithDifferentDamageKeepTenCopiesAndTheNewest) {
    for (const Store& s : stores()) {
        const std::string what = s.name.toStdString();
        PreferenceStore::usePath(dir_.filePath(s.key + "-30.ini"));
        secrets_->entries.clear();
        QVariant last;
        for (int start = 1; start <= 30; ++start) {
            last = damagedAs(s, QString::number(start));
            store(s, last, *secrets_);
            restart();
            s.goodRecords(secure_);
            drainEvents();
            EXPECT_TRUE(sleepUntil([&] { return keptCopies(s, *secrets_).size() <= stored_data::kCopiesKept; }))
                << what << ", start " << start;
            EXPECT_EQ(takeUnreadableStores(), QStringList{s.name}) << what << ", start " << start;
        }
        restart();
        const QVariantList copies = keptCopies(s, *secrets_);
        EXPECT_EQ(copies.size(), stored_data::kCopiesKept) << what;
        EXPECT_EQ(copies.value(copies.size() - 1), copyOf(s, last)) << what;
        if (s.secure) {
            EXPECT_EQ(PreferenceStore::instance().getStringList(stored_data::kSecureCopiesKey).value_or(QStringList()).size(),
                      stored_data::kCopiesKept)
                << what;
        }
    }
}

// Without a keyring, copies of four large damaged channel lists never crowd the secrets file:
// once their share is taken, a copy is refused (and told as not kept), and the stream key and a
// longer channel list from a later sign-in still save.
TEST_F(KeptAsideOnceTest, LargeDamagedChannelListsLeaveTheSecretsFileRoomForSecrets) {
    auto* file = new FileSecureBackend(dir_.filePath("secrets"));
    SecureStore secure{std::unique_ptr<SecureStoreBackend>(file)};
    ASSERT_TRUE(waitFor(secure.write("token", "t")));
    QStringList kept;
    QStringList unkept;
    for (int start = 1; start <= 4; ++start) {
        const QString damaged = QStringLiteral("[{\"id\":3,\"name\":\"%1%2").arg(QString(790 * 1000, QLatin1Char('a'))).arg(start);
        ASSERT_TRUE(waitFor(secure.write("channels", damaged))) << start;
        restart();
        Session session(&secure);
        ASSERT_TRUE(waitFor(session.load()));
        drainEvents();
        kept += takeUnreadableStores();
        unkept += takeUnkeptStores();
        EXPECT_LE(QFileInfo(file->filePath()).size(), FileSecureBackend::kMaxFileBytes) << start;
    }
    EXPECT_EQ(kept, (QStringList{"channels", "channels"}));
    EXPECT_EQ(unkept, (QStringList{"channels", "channels"}));
    QFuture<SecureStoreResult> key = secure.write("stream_key", "live_123");
    ASSERT_TRUE(waitFor(key));
    EXPECT_TRUE(key.result().ok) << key.result().error.toStdString();
    QFuture<SecureStoreResult> longer =
        secure.write("channels", QStringLiteral("[{\"id\":3,\"name\":\"%1\"}]").arg(QString(1040 * 1000, QLatin1Char('b'))));
    ASSERT_TRUE(waitFor(longer));
    EXPECT_TRUE(longer.result().ok) << longer.result().error.toStdString();
    EXPECT_LE(QFileInfo(file->filePath()).size(), FileSecureBackend::kMaxFileBytes);
}

// Right after the load that kept its copy, each store's live entry reads cleanly: with the copies
// forgotten, the next start finds nothing to keep and says nothing.
TEST_F(KeptAsideOnceTest, TheLiveEntryReadsCleanlyRightAfterTheLoadThatKeptItsCopy) {
    const auto forgetCopies = [this] {
        PreferenceStore& prefs = PreferenceStore::instance();
        for (const QString& key : prefs.keys())
            if (isKeptAsideName(key)) prefs.remove(key);
        prefs.remove(stored_data::kCopiesMadeKey);
        prefs.remove(stored_data::kSecureCopiesKey);
        for (const QString& key : secrets_->entries.keys())
            if (isKeptAsideName(key)) secrets_->entries.remove(key);
    };
    for (const Store& s : stores()) {
        for (const Damage damage : {Damage::damaged, Damage::badRecordInTheMiddle}) {
            const std::string what = s.name.toStdString() + ", " + damageName(damage);
            PreferenceStore::usePath(dir_.filePath(s.key + "-clean-" + QString::number(int(damage)) + ".ini"));
            secrets_->entries.clear();
            store(s, s.stored(damage), *secrets_);
            restart();
            s.goodRecords(secure_);
            drainEvents();
            EXPECT_EQ(takeUnreadableStores(), QStringList{s.name}) << what;
            forgetCopies();
            restart();
            s.goodRecords(secure_);
            drainEvents();
            EXPECT_EQ(takeUnreadableStores(), QStringList()) << what;
            EXPECT_TRUE(keptCopies(s, *secrets_).isEmpty()) << what;
        }
    }
    // The sign-in entries beside a good sign-in.
    for (const char* key : {"user", "manual_channel", "channels"}) {
        secrets_->entries = {{"token", "t"},
                             {"user", R"({"id":7,"name":"U","email":"u@x","locale":"en"})"},
                             {"channels", R"([{"id":3,"name":"C3"}])"}};
        secrets_->entries.insert(key, R"({"id":"x"})");
        for (int start = 1; start <= 2; ++start) {
            Session session(&secure_);
            ASSERT_TRUE(waitFor(session.load()));
            drainEvents();
            EXPECT_EQ(takeUnreadableStores().size(), start == 1 ? 1 : 0) << key << ", start " << start;
            EXPECT_EQ(keptAsideCopiesOf(key, secrets_->entries.keys()).size(), start == 1 ? 1 : 0) << key << ", start " << start;
            forgetCopies();
        }
    }
}

// With ten copies of one text kept, a copy made while the clock is an hour behind is named before
// them, yet it is the one made last: it stays, also at the next start that keeps another copy.
TEST_F(KeptAsideOnceTest, ACopyMadeWithTheClockAnHourBehindStays) {
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(17, 0), Qt::UTC));
    stored_data::useClock(&clock);
    PreferenceStore& prefs = PreferenceStore::instance();
    QStringList listed;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("%1.bad.20261215T17000%2Z");
        prefs.setString(name.arg("history").arg(i), "X");
        secrets_->entries.insert(name.arg("channels").arg(i), "X");
        listed.append(name.arg("channels").arg(i));
    }
    prefs.setStringList(stored_data::kSecureCopiesKey, listed);

    const auto start = [&](const QString& damage) {
        PreferenceStore::instance().setString("history", damage);
        secrets_->entries.insert("channels", damage);
        restart();
        BroadcastHistory history;
        EXPECT_TRUE(waitFor(history.load()));
        Session session(&secure_);
        EXPECT_TRUE(waitFor(session.load()));
        EXPECT_TRUE(sleepUntil([&] { return keptAsideCopiesOf("channels", secrets_->entries.keys()).size() == 10; }));
        restart();
    };
    const auto holding = [&](const QString& text) {
        QStringList found;
        for (const QString& copy : keptAsideCopiesOf("history", PreferenceStore::instance().keys()))
            if (PreferenceStore::instance().getString(copy) == text) found.append("history");
        for (const QString& copy : keptAsideCopiesOf("channels", secrets_->entries.keys()))
            if (secrets_->entries.value(copy) == text) found.append("channels");
        return found;
    };

    clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(16, 0, 30), Qt::UTC));
    start("Y");
    EXPECT_EQ(holding("Y"), (QStringList{"history", "channels"}));
    EXPECT_EQ(keptAsideCopiesOf("history", PreferenceStore::instance().keys()).size(), 10);
    EXPECT_TRUE(takeUnreadableStores().contains("history"));

    clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(17, 5), Qt::UTC));
    start("Z");
    EXPECT_EQ(holding("Y"), (QStringList{"history", "channels"}));
    EXPECT_EQ(holding("Z"), (QStringList{"history", "channels"}));
    EXPECT_EQ(holding("X").size(), 16);
}

// A secure copy the keyring refuses is not announced as kept: the notice says the data was left
// in place, and it is (no copy listed, the entry as it was; the damaged digest keeps the plain
// "could not be read" page, never the one that says it was kept aside).
TEST_F(KeptAsideOnceTest, ASecureCopyTheKeyringRefusesIsNotAnnouncedAsKept) {
    secrets_->entries = {{"channels", R"([{"id":"x"}])"}, {"lock_salt", "salt"}, {"lock_hash", "not a digest"}};
    secrets_->refusesWrite = [](const QString& key) { return key.contains(".bad."); };
    MemoryPinMarker marker;
    marker.set(true);
    Session session(&secure_);
    ASSERT_TRUE(waitFor(session.load()));
    AppLock lock(&secure_, nullptr, {}, &marker);
    ASSERT_TRUE(waitFor(lock.load()));
    drainEvents();

    EXPECT_TRUE(takeUnreadableStores().isEmpty());
    const QStringList unkept = takeUnkeptStores();
    EXPECT_EQ(unkept, (QStringList{"channels", "app lock"}));
    EXPECT_EQ(secrets_->entries.value("channels"), R"([{"id":"x"}])");
    EXPECT_EQ(secrets_->entries.value("lock_hash"), "not a digest");
    EXPECT_TRUE(PreferenceStore::instance().getStringList(stored_data::kSecureCopiesKey).value_or(QStringList()).isEmpty());
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(lock.storeUnreadable());
    EXPECT_FALSE(lock.lockDataDamaged());
    EXPECT_EQ(unreadableDataNotice({}, unkept),
              "Some saved data could not be read (channels, app lock) and no copy of it could be kept; it was left in "
              "place.");
}

// A damaged digest is kept aside and removed at the first start; every later start still gives
// the way out for it, until the PIN mark is removed as that way out says.
TEST_F(KeptAsideOnceTest, TheDamagedPinWayOutShowsAtEveryStart) {
    secrets_->entries = {{"lock_salt", "salt"}, {"lock_hash", "not a digest"}};
    PinMarker& marker = PinMarker::settings();
    marker.set(true);
    for (int start = 1; start <= 2; ++start) {
        restart();
        AppLock lock(&secure_, nullptr, {}, &marker);
        ASSERT_TRUE(waitFor(lock.load()));
        drainEvents();
        EXPECT_TRUE(lock.locked()) << "start " << start;
        EXPECT_TRUE(lock.storeUnreadable()) << "start " << start;
        EXPECT_TRUE(lock.lockDataDamaged()) << "start " << start;
        EXPECT_EQ(takeUnreadableStores(), start == 1 ? QStringList{"app lock"} : QStringList()) << "start " << start;
        EXPECT_FALSE(secrets_->entries.contains("lock_hash")) << "start " << start;
        EXPECT_EQ(keptAsideCopiesOf("lock_hash", secrets_->entries.keys()).size(), 1) << "start " << start;
    }
    // The way out: the line lock_pin_set=true deleted, the studio opens without a PIN.
    PreferenceStore::instance().remove(PinMarker::kSettingsKey);
    restart();
    AppLock lock(&secure_, nullptr, {}, &marker);
    ASSERT_TRUE(waitFor(lock.load()));
    EXPECT_FALSE(lock.locked());
    EXPECT_FALSE(lock.lockDataDamaged());
    EXPECT_FALSE(marker.digestKeptAside());
}

}  // namespace
