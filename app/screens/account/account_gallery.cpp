/*
 * Pairs names of account pages with functions that build them on demand, some in their plain form
 * and some driven into a particular state. Pages that need an account or a lock can get one from
 * function-local statics, which real Session and AppLock objects fill once by reading a backend
 * held in memory. Loading is asynchronous, so the helpers run the event loop until the object
 * reports that it has loaded. Several entries then call the new page's own methods, as a user's
 * input would, before handing it back.
 */
#include "screens/gallery.h"

#include "screens/account/about_screen.h"
#include "screens/account/channel_picker_screen.h"
#include "screens/account/destination_dialog.h"
#include "screens/account/destinations_screen.h"
#include "screens/account/intro_screen.h"
#include "screens/account/lock_screen.h"
#include "screens/account/lock_setup_screen.h"
#include "screens/account/login_screen.h"
#include "screens/account/manual_connection_screen.h"
#include "screens/account/welcome_screen.h"
#include "services/account/app_lock.h"
#include "services/account/pin_marker.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/secure_store.h"
#include "services/store/stored_data_backup.h"
#include "ui/kit/standing_notice.h"
#include "ui/kit/unreadable_data_notice.h"
#include "ui/shell/window_size.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>

namespace {

// Sample account data for the screenshots only: a session read from a store held in memory, so
// the gallery never touches the operator's keyring.
class SampleBackend : public SecureStoreBackend {
public:
    explicit SampleBackend(QMap<QString, QString> entries) : entries_(std::move(entries)) {}
    // The callback runs before the call returns. The first flag is true for a missing key as well;
    // the second, taken from contains(), tells an absent key from one stored with an empty value.
    void read(const QString& key, Done done) override {
        done(SecureStoreResult{true, entries_.contains(key), entries_.value(key), {}});
    }
    // Changes this object's own copy of the map, so nothing written here outlives the process.
    void write(const QString& key, const QString& value, Done done) override {
        entries_.insert(key, value);
        done(SecureStoreResult{true, false, {}, {}});
    }
    void remove(const QString& key, Done done) override {
        entries_.remove(key);
        done(SecureStoreResult{true, false, {}, {}});
    }

private:
    QMap<QString, QString> entries_;
};

// The slug is the name in lower case with hyphens for spaces: "Riverside Sports" gives
// "riverside-sports". An empty `key` leaves a target that has a server address but no stream key.
Channel sampleChannel(qint64 id, const QString& name, const QString& role, bool liveNow, bool onAir, bool liveOnly,
                      const QString& key, const QString& status = QStringLiteral("active")) {
    Channel c;
    c.id = id;
    c.name = name;
    c.slug = name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    c.target = StreamTarget{QStringLiteral("rtmps://ingest.example.tv:443/live"), key};
    c.encoding.height = 1080;
    c.encoding.width = 1920;
    c.encoding.videoKbps = 4500;
    c.role = role;
    c.liveNow = liveNow;
    c.onAir = onAir;
    c.liveOnly = liveOnly;
    c.status = status;
    return c;
}

Channel sampleManual() {
    return Channel::makeManual(QStringLiteral("YouTube"),
                               StreamTarget{QStringLiteral("rtmp://a.rtmp.youtube.com/live2"), QStringLiteral("abcd-efgh-ijkl")});
}

// Runs the calling thread's event loop in slices of up to 10 ms until `done` holds or three
// seconds have passed. The condition is tested first, so something that has finished already costs
// no event processing. Nothing is returned: after the deadline the caller goes on with an object
// that may not have loaded.
void pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(3000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A signed-in account with four channels in different states and a manual destination.
AppServices& sampleAccount(AppServices& base) {
    // One object serves all callers. The returned reference stays valid for the life of the
    // process, as pages that keep a reference need, but a later call overwrites its contents from
    // the new `base`.
    static AppServices services;
    static SecureStore* store = nullptr;
    static Session* session = nullptr;
    if (!session) {
        // The four channels differ in what their tiles show: 11 is live now, 12 is on air with a
        // live-only plan, 13 is off air without a key, and 14 is suspended.
        QJsonArray channels;
        channels.append(sampleChannel(11, QStringLiteral("Riverside Community TV"), QStringLiteral("owner"), true, true,
                                      false, QStringLiteral("k1")).toJson());
        channels.append(sampleChannel(12, QStringLiteral("Riverside Sports"), QStringLiteral("editor"), false, true, true,
                                      QStringLiteral("k2")).toJson());
        channels.append(sampleChannel(13, QStringLiteral("Morning Worship"), QStringLiteral("admin"), false, false, false,
                                      QString()).toJson());
        channels.append(sampleChannel(14, QStringLiteral("Archive Channel"), QStringLiteral("viewer"), false, false, false,
                                      QStringLiteral("k4"), QStringLiteral("suspended")).toJson());
        // The session finds its data under store keys, just as it would read saved data: the token
        // and the selected id are plain text, the rest is compact JSON.
        QMap<QString, QString> entries;
        entries.insert(QStringLiteral("token"), QStringLiteral("sample"));
        entries.insert(QStringLiteral("user"),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"id", 7}, {"name", "Sam Carter"},
                                                                   {"email", "sam@riverside.example"}, {"locale", "en"}})
                                             .toJson(QJsonDocument::Compact)));
        entries.insert(QStringLiteral("channels"), QString::fromUtf8(QJsonDocument(channels).toJson(QJsonDocument::Compact)));
        entries.insert(QStringLiteral("manual_channel"),
                       QString::fromUtf8(QJsonDocument(sampleManual().toJson()).toJson(QJsonDocument::Compact)));
        // The id of "Riverside Sports" above; store values are strings, so the number is written
        // as text.
        entries.insert(QStringLiteral("selected_channel"), QStringLiteral("12"));
        store = new SecureStore(std::make_unique<SampleBackend>(entries));
        session = new Session(store);
        // Held in a named variable so that what load() returns lives until pumpUntil() is through.
        auto loading = session->load();
        pumpUntil([] { return session->loaded(); });
    }
    // Done on every call: the caller's services are copied and only the session is replaced, so
    // the page sees the sample account beside the caller's other services, and `base` stays as it
    // was.
    services = base;
    services.session = session;
    return services;
}

// A lock whose store holds a PIN, for the lock page.
AppLock* sampleLock() {
    // Built on the first call and kept, so pages made later refer to the same lock.
    static AppLock* lock = nullptr;
    if (!lock) {
        auto* store = new SecureStore(std::make_unique<SampleBackend>(
            QMap<QString, QString>{{QStringLiteral("lock_hash"), QStringLiteral("00")}}));
        lock = new AppLock(store);
        auto loading = lock->load();
        pumpUntil([] { return lock->loaded(); });
    }
    return lock;
}

// The caller's own lock comes first; the sample one steps in when there is none, so the lock
// pages, which take a reference, always have a lock to refer to.
AppLock& lockOf(AppServices& s) { return s.lock ? *s.lock : *sampleLock(); }

// A keyring that does not answer: reads fail as timed out, and a new look for it never ends.
class SilentKeyringBackend : public SecureStoreBackend {
public:
    // The failure is reported through the callback before the call returns, so a timeout is shown
    // without anyone waiting for one. Writing and removing answer the same way.
    void read(const QString&, Done done) override {
        done(SecureStoreResult::unavailableBecause(SecureStoreFailure::timedOut, QStringLiteral("no answer")));
    }
    void write(const QString&, const QString&, Done done) override {
        done(SecureStoreResult::unavailableBecause(SecureStoreFailure::timedOut, QStringLiteral("no answer")));
    }
    void remove(const QString&, Done done) override {
        done(SecureStoreResult::unavailableBecause(SecureStoreFailure::timedOut, QStringLiteral("no answer")));
    }
    SecureStoreLocation location() const override { return SecureStoreLocation::privateFile; }
    // The callback is dropped uncalled; calling it would end the check that checkingLockPage()
    // wants to show.
    void lookForKeyringAgain(std::function<void()>) override {}
};

// A lock with a PIN set whose keyring does not answer, asked again by "Try again": the lock page
// while it checks.
LockScreen* checkingLockPage() {
    // Static because the static lock below is given its address, so it must not end with this
    // call. It is set before the lock is built and loaded.
    static MemoryPinMarker marker;
    marker.set(true);
    static AppLock* lock = nullptr;
    if (!lock) {
        lock = new AppLock(new SecureStore(std::make_unique<SilentKeyringBackend>()), nullptr, {}, &marker);
        auto loading = lock->load();
        pumpUntil([] { return lock->loaded(); });
    }
    auto* page = new LockScreen(*lock, Clock::system());
    // The lock is shared between calls and its backend never finishes a new look, so a page made
    // later may find the check still running and needs no click. The button is found by object
    // name; if the page has none, it is returned as it is.
    if (!lock->loading()) {
        if (auto* retry = page->findChild<QPushButton*>(QStringLiteral("lock-retry"))) retry->click();
    }
    return page;
}

}  // namespace

// Returns builders, not widgets: a page comes into being when its entry's function is called, and
// each call makes a new one for the caller to own. Pages such as AboutScreen keep a reference to
// the services passed in, so those must outlive the page. An entry may also give a window size as
// its third value.
QList<GalleryEntry> accountGallery() {
    return {
        {QStringLiteral("intro"), [](AppServices& s) -> QWidget* { return new IntroScreen(s); }},
        {QStringLiteral("intro-last"),
         [](AppServices& s) -> QWidget* {
             auto* intro = new IntroScreen(s);
             intro->pager()->goTo(7, false);
             return intro;
         }},
        {QStringLiteral("intro-data-reset"),
         [](AppServices& s) -> QWidget* {
             // As the window shows a first start whose studio document could not be read: the
             // standing notice above the first page, in the window's own layout.
             auto* notice = new StandingNotice;
             notice->show(unreadableDataNotice({QString::fromLatin1(stored_data::kStudioLibrary)}));
             QWidget* page = noticeOverPages(notice, new IntroScreen(s));
             // The same role and attribute that ColumnPage sets on itself, so the wrapper around
             // notice and intro gets the page background too.
             page->setProperty("role", QStringLiteral("page"));
             page->setAttribute(Qt::WA_StyledBackground);
             return page;
         },
         // The window's own size on a small laptop screen (1152 × 648), where the band leaves the
         // intro least room.
         window_size::onScreen(QSize(1152, 648))},
        {QStringLiteral("welcome"), [](AppServices& s) -> QWidget* { return new WelcomeScreen(s); }},
        {QStringLiteral("about"), [](AppServices& s) -> QWidget* { return new AboutScreen(s); }},
        {QStringLiteral("sign-in"), [](AppServices& s) -> QWidget* { return new LoginScreen(s); }},
        {QStringLiteral("sign-in-error"),
         [](AppServices& s) -> QWidget* {
             auto* login = new LoginScreen(s);
             login->submit();  // empty fields: the page says what is missing, nothing is sent
             return login;
         }},
        {QStringLiteral("channel-picker"),
         [](AppServices& s) -> QWidget* { return new ChannelPickerScreen(sampleAccount(s), true); }},
        {QStringLiteral("channel-picker-empty"),
         [](AppServices& s) -> QWidget* { return new ChannelPickerScreen(s, false); }},
        {QStringLiteral("manual-connection"),
         [](AppServices& s) -> QWidget* { return new ManualConnectionScreen(s, std::nullopt); }},
        {QStringLiteral("manual-connection-edit"),
         [](AppServices& s) -> QWidget* {
             // The form opens with the sample destination, and then the address alone is changed,
             // from an rtmp one to an srt one.
             auto* page = new ManualConnectionScreen(s, sampleManual());
             page->urlField()->setText(QStringLiteral("srt://ingest.example.tv:9000"));
             page->save();  // shows the unsupported-scheme error
             return page;
         }},
        {QStringLiteral("destinations"), [](AppServices& s) -> QWidget* { return new DestinationsScreen(s); }},
        {QStringLiteral("destination-dialog"),
         [](AppServices&) -> QWidget* {
             auto* dialog = new DestinationDialog(nullptr);
             // Chosen by key, so the dialog appears with a choice made rather than as it first
             // opens.
             dialog->chooseChip(QStringLiteral("twitch"));
             return dialog;
         }},
        {QStringLiteral("lock"),
         [](AppServices& s) -> QWidget* { return new LockScreen(lockOf(s), s.clock ? *s.clock : Clock::system()); }},
        {QStringLiteral("lock-checking-keyring"), [](AppServices&) -> QWidget* { return checkingLockPage(); }},
        {QStringLiteral("lock-setup"), [](AppServices& s) -> QWidget* { return new LockSetupScreen(lockOf(s), true); }},
        {QStringLiteral("lock-setup-settings"),
         [](AppServices& s) -> QWidget* {
             auto* page = new LockSetupScreen(lockOf(s), false);
             // Four digits, one press and a single further digit go in through the page's own
             // input methods, so it is shown partway through an entry rather than untouched.
             for (QChar d : QStringLiteral("1234")) page->typeDigit(d);
             page->press();
             page->typeDigit(QLatin1Char('9'));
             return page;
         }},
    };
}
