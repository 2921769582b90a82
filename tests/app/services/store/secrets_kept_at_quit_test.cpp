// Secrets changed just before the studio closes, while the keyring answers only after the quit's
// deadline: each change is kept for the next start where only the operator can read it, and the
// next start reads what was asked last. The keyring is the in-memory stand-in answering one request
// at a time after a delay longer than the test; the store's pending requests go with it at the
// "exit", as a process's do.
#include "services/account/app_lock.h"
#include "services/store/preference_store.h"
#include "services/store/save_failures.h"
#include "services/store/secrets_journal.h"
#include "services/store/secure_store.h"
#include "services/store/studio_library.h"
#include "support/memory_secure_backend.h"
#include "support/preference_folder.h"
#include "support/qt_test_app.h"
#include "ui/kit/save_failure_notice.h"
#include "ui/text/app_locale.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QDateTime>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int kNeverMs = 3'600'000;
// The quit step's bound in these tests: the keyring never answers within it.
constexpr int kQuitMs = 400;

QByteArray fixedSalt(int count) { return QByteArray(count, '\x5a'); }

// What each row does to the studio before the quit, while the keyring still answers, and then
// once it answers no more; and what the next start must find.
struct KeptCase {
    const char* name;
    std::function<void(StudioLibrary&, AppLock&)> before;
    std::function<void(StudioLibrary&, AppLock&)> atQuit;
    // The texts that must be in no file other users may read (and never in the preference file).
    QStringList secrets;
    std::function<void(StudioLibrary&, AppLock&, const std::shared_ptr<MemorySecureBackend::State>&)> nextStart;
};

DestinationPtr firstDestination(StudioLibrary& library) { return library.destinations().value(0); }

// Every file under `folder` that holds one of `secrets` and that others than the owner may read:
// by its own mode, or through a folder on the way that others may enter.
QStringList readableByOthers(const QString& folder, const QStringList& secrets) {
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        bool holds = false;
        for (const QString& s : secrets) holds = holds || bytes.contains(s.toUtf8());
        if (!holds) continue;
        struct stat st {};
        bool open = ::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 0077) != 0;
        for (QString dir = QFileInfo(path).absolutePath(); dir.startsWith(QFileInfo(folder).absoluteFilePath()) &&
                                                          dir != QFileInfo(folder).absoluteFilePath();
             dir = QFileInfo(dir).absolutePath()) {
            struct stat ds {};
            open = open || ::stat(QFile::encodeName(dir).constData(), &ds) != 0 || (ds.st_mode & 0077) != 0;
        }
        if (open) found.append(path);
    }
    return found;
}

TEST(SecretsKeptAtQuitTest, ChangesTheKeyringCouldNotTakeBeforeTheQuitAreReadAtTheNextStart) {
    qtTestApp();
    const QList<KeptCase> cases{
        {"a cleared stream key",
         [](StudioLibrary& l, AppLock&) { l.addDestination("YouTube", "youtube", {"rtmp://ingest/live", "old-key-4411"}); },
         [](StudioLibrary& l, AppLock&) { l.editSource(firstDestination(l), [](Destination& d) { d.target.streamKey.clear(); }); },
         {"old-key-4411"},
         [](StudioLibrary& l, AppLock&, const std::shared_ptr<MemorySecureBackend::State>& keyring) {
             ASSERT_TRUE(firstDestination(l));
             EXPECT_EQ(firstDestination(l)->target.streamKey, "");
             EXPECT_TRUE(sleepUntil([&] { return keyring->entries.isEmpty(); }, 5000)) << keyring->entries.keys().join(", ").toStdString();
         }},
        {"an edited stream key",
         [](StudioLibrary& l, AppLock&) { l.addDestination("YouTube", "youtube", {"rtmp://ingest/live", "old-key-4411"}); },
         [](StudioLibrary& l, AppLock&) { l.editSource(firstDestination(l), [](Destination& d) { d.target.streamKey = "new-key-5522"; }); },
         {"old-key-4411", "new-key-5522"},
         [](StudioLibrary& l, AppLock&, const std::shared_ptr<MemorySecureBackend::State>& keyring) {
             ASSERT_TRUE(firstDestination(l));
             EXPECT_EQ(firstDestination(l)->target.streamKey, "new-key-5522");
             EXPECT_TRUE(sleepUntil([&] { return keyring->entries.values().contains("new-key-5522"); }, 5000));
         }},
        {"a stream key edited twice, the first still on its way",
         [](StudioLibrary& l, AppLock&) { l.addDestination("YouTube", "youtube", {"rtmp://ingest/live", "old-key-4411"}); },
         [](StudioLibrary& l, AppLock&) {
             l.editSource(firstDestination(l), [](Destination& d) { d.target.streamKey = "new-key-5522"; });
             l.editSource(firstDestination(l), [](Destination& d) { d.target.streamKey = "newer-key-6633"; });
         },
         {"old-key-4411", "new-key-5522", "newer-key-6633"},
         [](StudioLibrary& l, AppLock&, const std::shared_ptr<MemorySecureBackend::State>&) {
             ASSERT_TRUE(firstDestination(l));
             EXPECT_EQ(firstDestination(l)->target.streamKey, "newer-key-6633");
         }},
        {"a PIN change",
         [](StudioLibrary&, AppLock& lock) {
             QFuture<void> set = lock.setPin("1357");
             ASSERT_TRUE(waitFor(set));
         },
         [](StudioLibrary&, AppLock& lock) { lock.setPin("2468"); },
         {AppLock::digest("2468", AppLock::newSalt(fixedSalt))},
         [](StudioLibrary&, AppLock& lock, const std::shared_ptr<MemorySecureBackend::State>&) {
             EXPECT_TRUE(lock.hasPin());
             EXPECT_TRUE(lock.locked());
             QFuture<bool> oldPin = lock.verify("1357");
             ASSERT_TRUE(waitFor(oldPin));
             EXPECT_FALSE(oldPin.result()) << "the old PIN still opens the studio";
             QFuture<bool> newPin = lock.verify("2468");
             ASSERT_TRUE(waitFor(newPin));
             EXPECT_TRUE(newPin.result()) << "the new PIN does not open the studio";
         }},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceFolder profile;
        ASSERT_TRUE(profile.isValid());
        PreferenceStore::usePath(profile.filePath("prefs.ini"));
        const QString secrets = profile.filePath("secrets");
        auto keyring = std::make_shared<MemorySecureBackend::State>();
        {
            SecureStore store(std::make_unique<MemorySecureBackend>(keyring), secrets);
            StudioLibrary library(&store);
            ASSERT_TRUE(waitFor(library.load()));
            AppLock lock(&store, nullptr, fixedSalt);
            ASSERT_TRUE(waitFor(lock.load()));
            c.before(library, lock);
            ASSERT_TRUE(sleepUntil([&] { return !keyring->entries.isEmpty(); }, 5000));
            drainEvents();
            keyring->answerDelayMs = kNeverMs;
            c.atQuit(library, lock);

            const QStringList notStored = store.finishAtQuit(QDeadlineTimer(kQuitMs));
            EXPECT_FALSE(notStored.isEmpty());
            library.flush();
            ASSERT_TRUE(PreferenceStore::instance().sync());
        }
        // Between the quit and the next start.
        QFile prefs(profile.filePath("prefs.ini"));
        const QByteArray prefsText = prefs.open(QIODevice::ReadOnly) ? prefs.readAll() : QByteArray();
        for (const QString& s : c.secrets) EXPECT_FALSE(prefsText.contains(s.toUtf8())) << s.toStdString() << " in the preference file";
        EXPECT_EQ(readableByOthers(profile.path(), c.secrets), QStringList());
        EXPECT_TRUE(secrets_journal::isThere(secrets));

        // The next start.
        keyring->answerDelayMs = 0;
        PreferenceStore::usePath(profile.filePath("prefs.ini"));
        SecureStore store(std::make_unique<MemorySecureBackend>(keyring), secrets);
        StudioLibrary library(&store);
        ASSERT_TRUE(waitFor(library.load()));
        AppLock lock(&store, nullptr, fixedSalt);
        ASSERT_TRUE(waitFor(lock.load()));
        c.nextStart(library, lock, keyring);
        // Carried out: the journal goes once every kept change is stored.
        EXPECT_TRUE(sleepUntil([&] { return !secrets_journal::isThere(secrets); }, 5000));
        EXPECT_TRUE(store.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
    }
}

}  // namespace

namespace {

// A kept change never brings back a text since replaced: another window on the same profile, or
// this one at its next start, that stores a later change of the key drops what was kept of it; a
// change kept after that one stays.
// Changes are ordered by the millisecond they were asked at: the next change asked is later once
// that clock has moved on.
void askedLater() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(sleepUntil([now] { return QDateTime::currentMSecsSinceEpoch() > now; }));
}

TEST(SecretsKeptAtQuitTest, ALaterChangeOfTheKeyReplacesTheKeptOne) {
    qtTestApp();
    struct Later {
        const char* name;
        bool laterIsNewer;  // the other window's change is asked after the kept one
        QString readAtNextStart;
    };
    for (const Later& c : {Later{"another window stores a later key", true, "key-from-the-other-window"},
                           Later{"a key kept after the other window's change", false, "kept-key"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir profile;
        const QString secrets = profile.filePath("secrets");
        auto keyring = std::make_shared<MemorySecureBackend::State>();
        keyring->entries = {{"stream_key/1", "first-key"}};
        auto quittingKeyring = std::make_shared<MemorySecureBackend::State>();
        SecureStore other(std::make_unique<MemorySecureBackend>(keyring), secrets);
        if (!c.laterIsNewer) {
            ASSERT_TRUE(waitFor(other.write("stream_key/1", "key-from-the-other-window")));
            askedLater();  // the kept change is asked after it
        }
        {
            SecureStore quitting(std::make_unique<MemorySecureBackend>(quittingKeyring), secrets);
            quittingKeyring->answerDelayMs = kNeverMs;
            quitting.write("stream_key/1", "kept-key");
            ASSERT_EQ(quitting.finishAtQuit(QDeadlineTimer(kQuitMs)), QStringList{"stream_key/1"});
        }
        ASSERT_TRUE(secrets_journal::isThere(secrets));
        if (c.laterIsNewer) {
            askedLater();
            ASSERT_TRUE(waitFor(other.write("stream_key/1", "key-from-the-other-window")));
            // Dropped on the store's worker; the quit of that window settles what is left.
            EXPECT_TRUE(other.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
            EXPECT_FALSE(secrets_journal::isThere(secrets));
        }

        SecureStore next(std::make_unique<MemorySecureBackend>(keyring), secrets);
        QFuture<SecureStoreResult> read = next.read("stream_key/1");
        ASSERT_TRUE(waitFor(read));
        EXPECT_EQ(read.result().value, c.readAtNextStart);
        EXPECT_TRUE(sleepUntil([&] { return keyring->entries.value("stream_key/1") == c.readAtNextStart; }, 5000));
        EXPECT_TRUE(next.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        EXPECT_FALSE(secrets_journal::isThere(secrets));
    }
}

}  // namespace

namespace {

// A kept change that the next start cannot carry out (the keyring refuses it for good) stays kept,
// reads back as kept, and is told once in the studio naming the destination it concerns.
TEST(SecretsKeptAtQuitTest, AKeptChangeTheNextStartCannotCarryOutIsToldByItsDestination) {
    qtTestApp();
    PreferenceFolder profile;
    PreferenceStore::usePath(profile.filePath("prefs.ini"));
    const QString secrets = profile.filePath("secrets");
    auto keyring = std::make_shared<MemorySecureBackend::State>();
    QString name;
    {
        SecureStore store(std::make_unique<MemorySecureBackend>(keyring), secrets);
        StudioLibrary library(&store);
        ASSERT_TRUE(waitFor(library.load()));
        const DestinationPtr d = library.addDestination("Leaked", "custom", {"rtmp://ingest/live", "leaked-key-7788"});
        name = StudioLibrary::streamKeyName(d->id);
        ASSERT_TRUE(sleepUntil([&] { return keyring->entries.contains(name); }, 5000));
        drainEvents();
        keyring->answerDelayMs = kNeverMs;
        library.editSource(d, [](Destination& dest) { dest.target.streamKey.clear(); });
        ASSERT_EQ(store.finishAtQuit(QDeadlineTimer(kQuitMs)), QStringList{name});
        ASSERT_TRUE(PreferenceStore::instance().sync());
    }
    keyring->answerDelayMs = 0;
    keyring->unavailable = true;
    keyring->unavailableAs = SecureStoreFailure::accessDenied;  // refused for good: not tried again by itself
    SecureStore store(std::make_unique<MemorySecureBackend>(keyring), secrets);
    StudioLibrary library(&store);
    ASSERT_TRUE(waitFor(library.load()));
    ASSERT_TRUE(sleepUntil([] { return !SaveFailures::instance().keptChangesNotCarriedOut().isEmpty(); }, 5000));
    drainEvents();

    const QList<KeptChangeNotCarriedOut> told{KeptChangeNotCarriedOut{name, true, "Leaked"}};
    EXPECT_EQ(SaveFailures::instance().keptChangesNotCarriedOut(), told);
    EXPECT_EQ(keptChangesNotice(SaveFailures::instance().keptChangesNotCarriedOut()),
              "Changes kept when the studio last closed could not be carried out (removing the stream key of destination "
              "\"Leaked\"); they are tried again at the next start.");
    AppLocale::instance().set(QStringLiteral("fr"));
    EXPECT_EQ(keptChangesNotice(SaveFailures::instance().keptChangesNotCarriedOut()),
              QString::fromUtf8("Des modifications gardées à la dernière fermeture du studio n'ont pas pu être appliquées "
                                "(la suppression de la clé de diffusion de la destination « Leaked ») ; elles seront "
                                "réessayées au prochain démarrage."));
    AppLocale::instance().set(QStringLiteral("en"));
    EXPECT_EQ(library.destinations().value(0)->target.streamKey, "") << "the kept removal reads back";
    EXPECT_TRUE(secrets_journal::isThere(secrets)) << "still kept for the next start";
    EXPECT_EQ(keyring->entries.value(name), "leaked-key-7788");

    // Once the key is changed again, the kept change no longer stands, nor its notice.
    keyring->unavailable = false;
    library.editSource(library.destinations().value(0), [](Destination& dest) { dest.target.streamKey = "fresh-key"; });
    EXPECT_TRUE(sleepUntil([&] { return keyring->entries.value(name) == "fresh-key"; }, 5000));
    EXPECT_TRUE(SaveFailures::instance().keptChangesNotCarriedOut().isEmpty());
    EXPECT_TRUE(store.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
    EXPECT_FALSE(secrets_journal::isThere(secrets));
    SaveFailures::instance().succeeded(saved_in::kSecureStore);
}

}  // namespace

namespace {

// A PIN change whose first step is a read (the lock does not know the pair stored yet) is waited
// for at the quit like any change: the keyring answers the read in time, and the new pair is
// stored before the step returns.
TEST(SecretsKeptAtQuitTest, APinChangeThatFirstReadsIsWaitedForAtTheQuit) {
    qtTestApp();
    auto keyring = std::make_shared<MemorySecureBackend::State>();
    {
        SecureStore store(std::make_unique<MemorySecureBackend>(keyring));
        AppLock lock(&store, nullptr, fixedSalt);
        ASSERT_TRUE(waitFor(lock.setPin("1357")));
    }
    keyring->answerDelayMs = 50;
    {
        SecureStore store(std::make_unique<MemorySecureBackend>(keyring));
        AppLock lock(&store, nullptr, fixedSalt);
        lock.setPin("2468");
        EXPECT_TRUE(store.finishAtQuit(QDeadlineTimer(kHangMs)).isEmpty());
        EXPECT_EQ(keyring->entries.value(AppLock::kHashKey), AppLock::digest("2468", AppLock::newSalt(fixedSalt)));
    }
    keyring->answerDelayMs = 0;
    SecureStore store(std::make_unique<MemorySecureBackend>(keyring));
    AppLock lock(&store, nullptr, fixedSalt);
    ASSERT_TRUE(waitFor(lock.load()));
    QFuture<bool> newPin = lock.verify("2468");
    ASSERT_TRUE(waitFor(newPin));
    EXPECT_TRUE(newPin.result());
}

}  // namespace
