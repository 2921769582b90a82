/*
 * Runs a Session against a fake panel server and an in-memory secure store, and checks what the
 * session reports, which entries the store holds and how often it announces a change. The fixture
 * shares the stored entries and the set of refused keys with the backend inside the store, so a
 * test can seed, damage or inspect storage directly and make chosen writes fail. A typical test
 * puts entries in place and loads them, sets the panel's next answer, starts an operation and
 * waits for its future. Storage and memory are checked separately, since several rules let the two
 * differ on purpose.
 */
#include "services/account/session.h"

#include "failing_secure_backend.h"
#include "services/store/secure_store.h"
#include "services/store/stored_data_backup.h"
#include "support/fake_panel_server.h"
#include "support/qt_test_app.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Expected after a refresh answered with 401. A sign-in answered with 401 must show the panel's
// own message instead.
const QString kExpired = QStringLiteral("Your session has expired. Please sign in again.");

// The name is pasted in without JSON escaping, so it must not contain quotes or backslashes.
// Without a name the field is an empty string, not absent.
QString channelJson(qint64 id, const QString& name = QString()) {
    return QStringLiteral(R"({"id":%1,"name":"%2"})").arg(id).arg(name);
}

// Each channel is named after its id: {11, 12} gives the names C11 and C12. An empty list gives
// "channels":[], an account without channels.
QByteArray loginAnswer(const QString& token, const QList<qint64>& channelIds) {
    QStringList channels;
    for (const qint64 id : channelIds) channels << channelJson(id, QStringLiteral("C%1").arg(id));
    // Both values go into one arg() call, so a percent sign inside the token or the channel list
    // is not taken for a placeholder.
    return QStringLiteral(R"({"token":"%1","user":{"id":5,"name":"Ann"},"channels":[%2]})")
        .arg(token, channels.join(','))
        .toUtf8();
}

// Each call builds the channel from the same values, so a test can compare a stored or loaded one
// with a fresh call. The tests below expect its id to be -1.
Channel manualChannel() {
    return Channel::makeManual(QStringLiteral("My server"), StreamTarget{QStringLiteral("rtmp://ingest:1935/live"), QStringLiteral("key")});
}

// True when the future ended in time and without an exception. The value it carries is not looked
// at: a refresh that ends with false still counts as finished, so callers check result()
// themselves.
template <typename T>
bool finishedWithout(QFuture<T> future) {
    if (!waitFor(future, 15000)) return false;
    try {
        // Rethrows an exception stored in the future, which is how a failed operation is told from
        // a completed one.
        future.waitForFinished();
        return true;
    } catch (...) {
        return false;
    }
}

// The failure of type E the future ended with.
template <typename E, typename T>
std::optional<E> failureOf(QFuture<T> future) {
    // EXPECT and not ASSERT, because ASSERT macros return without a value and this function has to
    // return one.
    EXPECT_TRUE(waitFor(future, 15000));
    try {
        future.waitForFinished();
        // A QFuture<void> has no result(), so the call must be compiled out for it and not merely
        // skipped at run time.
        if constexpr (!std::is_void_v<T>) (void)future.result();
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    // Reached after success and also after a failure of another type, so a test that requires a
    // value here checks the type of the failure too.
    return std::nullopt;
}

// Member order matters: the store's backend is built from state and failures, and the session
// holds a pointer to the store. Each must therefore be declared after what it uses, which also
// makes the session go away before its store.
class SessionTest : public ::testing::Test {
protected:
    SessionTest()
        : store(std::make_unique<FailingSecureBackend>(state, failures)), session(&store) {
        // The lambda uses this without a context object. That holds because the session is a
        // member, so the connection ends together with the fixture.
        QObject::connect(&session, &Session::changed, [this] { ++notifications; });
        PanelApiLimits limits;
        // Well below the 15 seconds the helpers wait, so a request left without an answer ends as
        // a failure inside the session and not as a test that timed out.
        limits.requestTimeoutMs = 3000;
        session.setPanelLimits(limits);
        // The default panel: a sign-out gets an empty 204, and any other path gets a sign-in
        // answer with tok-new and channels 11 and 12. Tests that need something else replace the
        // handler.
        panel.setHandler([](const FakeRequest& r) {
            if (r.path.endsWith("/logout")) return FakeResponse::json(204, "");
            return FakeResponse::json(200, loginAnswer(QStringLiteral("tok-new"), {11, 12}));
        });
    }

    // Replaces all stored entries, loads them and then sets the counter to zero, so notifications
    // counts what the test does afterwards and not the load itself.
    void loadWith(const QMap<QString, QString>& entries) {
        // Goes straight into the state shared with the backend, past the store, so refused keys do
        // not get in the way of seeding.
        state->entries = entries;
        ASSERT_TRUE(finishedWithout(session.load()));
        notifications = 0;
    }
    // Signed in to the fake panel with a token and the given channels.
    void signedIn(const QList<qint64>& channelIds, std::optional<qint64> selectedId = std::nullopt) {
        QJsonArray list;
        // Parsing each channel and writing the list as compact JSON gives one well-formed array,
        // also for an empty list of ids.
        for (const qint64 id : channelIds) list.append(QJsonDocument::fromJson(channelJson(id).toUtf8()).object());
        QMap<QString, QString> entries{{"token", "tok-old"},
                                       {"base_url", panel.base()},
                                       {"user", R"({"id":5,"name":"Ann"})"},
                                       {"channels", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))},
                                       {"onboarded", "1"}};
        // Without an id the entry is left out altogether, which is the state of a session in which
        // nothing was ever selected.
        if (selectedId) entries.insert("selected_channel", QString::number(*selectedId));
        loadWith(entries);
    }
    // Keeps the session's order, so comparing with a list also checks the order of the channels.
    QList<qint64> channelIds() const {
        QList<qint64> ids;
        for (const Channel& c : session.channels()) ids << c.id;
        return ids;
    }

    // Declared first so that the Qt application exists before the session, the store and the panel
    // server are built.
    QCoreApplication& app = qtTestApp();
    std::shared_ptr<MemorySecureBackend::State> state = std::make_shared<MemorySecureBackend::State>();
    std::shared_ptr<FailingSecureBackend::Failures> failures = std::make_shared<FailingSecureBackend::Failures>();
    SecureStore store;
    Session session;
    FakePanelServer panel;
    // Changes announced since construction or since the last loadWith().
    int notifications = 0;
};

// ---- load ----

TEST_F(SessionTest, StartsEmptyWithTheDefaultPanel) {
    // Nothing has been loaded here: these are the values a new session gives before it has read
    // the store.
    EXPECT_FALSE(session.loaded());
    EXPECT_EQ(session.baseUrl(), Session::defaultPanelAddress());
    EXPECT_TRUE(Session::defaultPanelAddress().startsWith("https://"));
    EXPECT_FALSE(session.selected());
    EXPECT_FALSE(session.onboarded());
}

TEST_F(SessionTest, LoadReadsEveryKey) {
    // Filled in by hand and not through loadWith(), which would reset the counter and hide the
    // single notification checked below.
    state->entries = {{"token", "t"},
                      {"base_url", "https://panel.example.org/"},
                      {"user", R"({"id":5,"name":"Ann","email":"a@x"})"},
                      {"channels", "[" + channelJson(3) + "," + channelJson(4) + "]"},
                      {"manual_channel", QString::fromUtf8(QJsonDocument(manualChannel().toJson()).toJson())},
                      {"selected_channel", "4"},
                      {"onboarded", "1"}};
    ASSERT_TRUE(finishedWithout(session.load()));
    EXPECT_TRUE(session.loaded());
    // Seven entries are read, but listeners hear of it once, when loading is done.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(session.token(), "t");
    EXPECT_EQ(session.baseUrl(), "https://panel.example.org/");
    EXPECT_EQ(session.user()->email, "a@x");
    EXPECT_EQ(channelIds(), (QList<qint64>{3, 4}));
    EXPECT_EQ(session.manualChannel(), manualChannel());
    EXPECT_EQ(session.selected()->id, 4);
    EXPECT_FALSE(session.error());
    EXPECT_TRUE(session.onboarded());
}

TEST_F(SessionTest, UnreadableChannelsAreKeptAsideAndTheRestStillLoads) {
    struct Case {
        const char* name;
        QString channels;
        QList<qint64> loaded;
    };
    // In the last case the object with a text id and the bare number 7 are dropped, while the good
    // channels 3 and 4 on either side are loaded. The other three values give no channels at all.
    const Case cases[] = {
        {"cut short", "[{\"id\":1},", {}},
        {"empty", "", {}},
        {"not a list", R"({"id":1})", {}},
        {"one bad channel in the middle", "[" + channelJson(3) + R"(,{"id":"x"},7,)" + channelJson(4) + "]", {3, 4}},
    };
    for (const Case& c : cases) {
        // Each case has its own entries, store and session, so a copy kept aside in one case is
        // not counted in the next.
        auto entries = std::make_shared<MemorySecureBackend::State>();
        entries->entries = {{"token", "t"},
                            {"base_url", "https://p.example.org"},
                            {"channels", c.channels},
                            {"manual_channel", QString::fromUtf8(QJsonDocument(manualChannel().toJson()).toJson())},
                            {"onboarded", "1"}};
        SecureStore secure(std::make_unique<MemorySecureBackend>(entries));
        Session reader(&secure);
        // The result is dropped on purpose: names recorded earlier must not turn up in the check
        // at the end of this case.
        takeUnreadableStores();
        ASSERT_TRUE(finishedWithout(reader.load())) << c.name;
        EXPECT_TRUE(reader.loaded()) << c.name;
        EXPECT_FALSE(reader.error()) << c.name;
        EXPECT_EQ(reader.token(), "t") << c.name;
        QList<qint64> ids;
        for (const Channel& channel : reader.channels()) ids << channel.id;
        EXPECT_EQ(ids, c.loaded) << c.name;
        EXPECT_EQ(reader.manualChannel(), manualChannel()) << c.name;  // read after the channels
        const QStringList copies = keptAsideCopiesOf("channels", entries->entries.keys());
        ASSERT_EQ(copies.size(), 1) << c.name;
        // The copy holds the whole original text, also when some channels could be read, so the
        // dropped parts are not lost.
        EXPECT_EQ(entries->entries.value(copies.first()), c.channels) << c.name;
        EXPECT_EQ(takeUnreadableStores(), QStringList{"channels"}) << c.name;
    }
}

TEST_F(SessionTest, UnreachableStoreStillFinishesLoading) {
    state->unavailable = true;
    // The future ends normally although nothing could be read. The failure is reported through
    // error(), and loaded() still becomes true, so code waiting for it is not stuck.
    ASSERT_TRUE(finishedWithout(session.load()));
    EXPECT_TRUE(session.loaded());
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(session.error());
    EXPECT_EQ(*session.error(), "Could not read saved sign-in: no secure credential store is available (test)");
    EXPECT_EQ(session.baseUrl(), Session::defaultPanelAddress());
    EXPECT_FALSE(session.onboarded());
}

// A keyring that did not answer at start and answers later: once it takes the secrets over, the
// session reads them again, and the earlier failure to read them is no longer shown.
TEST_F(SessionTest, AReadingThatSucceedsAfterALateKeyringClearsTheEarlierFailure) {
    // Stores the callback it is given instead of calling it, so the test decides when the keyring
    // takes the secrets over.
    class LateKeyring : public MemorySecureBackend {
    public:
        using MemorySecureBackend::MemorySecureBackend;
        void whenLocationChosen(std::function<void()> chosen) override { takenOver = std::move(chosen); }
        std::function<void()> takenOver;
    };
    auto entries = std::make_shared<MemorySecureBackend::State>();
    entries->unavailable = true;
    auto owned = std::make_unique<LateKeyring>(entries);
    // Taken before the move, because owned is null afterwards. It stays valid as long as secure
    // holds the backend.
    LateKeyring* keyring = owned.get();
    SecureStore secure(std::move(owned));
    Session reader(&secure);
    ASSERT_TRUE(finishedWithout(reader.load()));
    ASSERT_TRUE(reader.error());
    EXPECT_TRUE(reader.error()->startsWith("Could not read saved sign-in: "));

    entries->unavailable = false;
    entries->entries = {{"token", "t"}, {"base_url", "https://p.example.org"}, {"onboarded", "1"}};
    // Calling an empty std::function would throw, so first make sure that a callback was handed
    // over.
    ASSERT_TRUE(keyring->takenOver);
    keyring->takenOver();
    // The second reading is started by the callback and gives the test no future to wait for. The
    // loop runs the event loop until the token shows up or 15 seconds have passed, and the ASSERT
    // after it tells the two apart.
    QDeadlineTimer deadline(15000);
    while (reader.token() != "t" && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(reader.token(), "t");
    EXPECT_FALSE(reader.error()) << reader.error().value_or(QString()).toStdString();
    EXPECT_TRUE(reader.onboarded());
}

// An entry that cannot be read and that no copy could keep is left in place, as the notice says:
// the refresh at start-up takes the account from the panel but does not write over it, nor does
// a refresh that the panel answers with 401 remove it. Once a later reading keeps it aside, a
// refresh writes the entry again.
TEST_F(SessionTest, ARefreshNeverWritesOverAnEntryLeftInPlace) {
    const struct {
        const char* key;
        QString damaged;
    } cases[] = {
        {"channels", R"([{"id":3},)"},
        {"user", R"({"id":)"},
    };
    panel.setHandler([](const FakeRequest&) {
        return FakeResponse::json(200, R"({"user":{"id":5,"name":"Ann B"},"channels":[{"id":7},{"id":8}]})");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Both records are emptied first, so the check after loading sees what this case left
        // there.
        takeUnreadableStores();
        takeUnkeptStores();
        // Refuses just the copies kept aside, whose keys contain ".bad". The damaged entry then
        // has no copy, while the token and the other entries can still be written.
        state->refusesWrite = [](const QString& key) { return key.contains(QStringLiteral(".bad")); };
        QMap<QString, QString> entries{{"token", "tok-old"},
                                       {"base_url", panel.base()},
                                       {"user", R"({"id":5,"name":"Ann"})"},
                                       {"channels", "[" + channelJson(3) + "]"},
                                       {"onboarded", "1"}};
        // Replaces the good value under this key, so exactly one of the two account entries is
        // damaged in each case.
        entries.insert(c.key, c.damaged);
        loadWith(entries);
        ASSERT_FALSE(takeUnkeptStores().isEmpty());

        QFuture<bool> refreshed = session.refresh();
        ASSERT_TRUE(finishedWithout(refreshed));
        EXPECT_TRUE(refreshed.result());
        // The session shows the fresh account in memory although the store keeps the damaged text.
        // That difference is intended until a copy exists.
        EXPECT_EQ(session.user()->name, "Ann B");
        EXPECT_EQ(channelIds(), (QList<qint64>{7, 8}));
        EXPECT_EQ(state->entries.value(c.key), c.damaged);

        panel.setHandler([](const FakeRequest&) { return FakeResponse::json(401, R"({"message":"Unauthenticated."})"); });
        refreshed = session.refresh();
        ASSERT_TRUE(finishedWithout(refreshed));
        EXPECT_FALSE(refreshed.result());
        // The 401 does clear the account, so the token goes. Just the entry without a copy is
        // spared.
        EXPECT_FALSE(state->entries.contains("token"));
        EXPECT_EQ(state->entries.value(c.key), c.damaged);
        // The account answer again, for the last refresh of this case and the first one of the
        // next.
        panel.setHandler([](const FakeRequest&) {
            return FakeResponse::json(200, R"({"user":{"id":5,"name":"Ann B"},"channels":[{"id":7},{"id":8}]})");
        });
        // The 401 removed the token. Without it the next load would give a signed-out session, and
        // refresh() would end with false without asking the panel.
        state->entries.insert("token", "tok-old");

        // With no filter set, the next load can write the copy, and from then on the entry may be
        // replaced.
        state->refusesWrite = nullptr;
        ASSERT_TRUE(finishedWithout(session.load()));
        ASSERT_EQ(keptAsideCopiesOf(c.key, state->entries.keys()).size(), 1);
        refreshed = session.refresh();
        ASSERT_TRUE(finishedWithout(refreshed));
        EXPECT_TRUE(refreshed.result());
        EXPECT_NE(state->entries.value(c.key), c.damaged);
        EXPECT_EQ(QJsonDocument::fromJson(state->entries.value("channels").toUtf8()).array().size(), 2);
        EXPECT_EQ(QJsonDocument::fromJson(state->entries.value("user").toUtf8()).object().value("name"), "Ann B");
        for (const QString& copy : keptAsideCopiesOf(c.key, state->entries.keys())) state->entries.remove(copy);
    }
}

// ---- selection ----

struct SelectionCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    QString channels;
    bool manual;
    // The raw stored text and not a number, so that unusable values such as "abc" can be tried.
    // Without a value there is no entry.
    std::optional<QString> storedSelection;
    // No value means that nothing may be selected.
    std::optional<qint64> expected;
};

// Adds the parameter to the common fixture, so each case starts with its own store, session and
// panel.
class SessionSelectionTest : public SessionTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SessionSelectionTest, PicksTheSelectedOrTheFirstCandidate) {
    const SelectionCase& c = GetParam();
    QMap<QString, QString> entries{{"channels", c.channels}};
    if (c.manual) entries.insert("manual_channel", QString::fromUtf8(QJsonDocument(manualChannel().toJson()).toJson()));
    if (c.storedSelection) entries.insert("selected_channel", *c.storedSelection);
    loadWith(entries);
    const std::optional<Channel> selected = session.selected();
    // Stops here when just one side has a value, so the comparison below does not read an empty
    // optional.
    ASSERT_EQ(selected.has_value(), c.expected.has_value());
    if (selected) {
        EXPECT_EQ(selected->id, *c.expected);
    }
}

// The stored id wins if it names a channel that is there. Otherwise the first panel channel is
// taken, and the manual one just when the panel list is empty. So "99" with channel 3 and a manual
// channel gives 3, while "abc" with the manual channel alone gives -1.
INSTANTIATE_TEST_SUITE_P(
    Rules, SessionSelectionTest,
    ::testing::Values(SelectionCase{"none", "[]", false, std::nullopt, std::nullopt},
                      SelectionCase{"nothing_selected", "[{\"id\":3},{\"id\":4}]", true, std::nullopt, 3},
                      SelectionCase{"selected_panel", "[{\"id\":3},{\"id\":4}]", true, "4", 4},
                      SelectionCase{"selected_manual", "[{\"id\":3}]", true, "-1", -1},
                      SelectionCase{"unlisted_id", "[{\"id\":3}]", true, "99", 3},
                      SelectionCase{"not_a_number", "[{\"id\":3}]", true, "abc", 3},
                      SelectionCase{"not_a_number_manual_only", "[]", true, "abc", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sign-in ----

TEST_F(SessionTest, SignInStoresTheAccount) {
    loadWith({});
    // The spaces around the address must be trimmed, while the trailing slash is kept in the
    // stored address. The request path must still come out with single slashes.
    ASSERT_TRUE(finishedWithout(session.signIn("  " + panel.base() + "/  ", QStringLiteral("123"), "ann", "pw")));
    const FakeRequest& login = panel.requests().last();
    EXPECT_EQ(login.path, QByteArray("/api/app/login"));
    EXPECT_TRUE(login.body.contains("\"device\":\"" + Session::deviceLabel().toUtf8() + "\""));
    EXPECT_FALSE(login.hasHeader("Authorization"));

    EXPECT_EQ(session.baseUrl(), panel.base() + "/");
    EXPECT_EQ(session.token(), "tok-new");
    EXPECT_EQ(session.user()->name, "Ann");
    EXPECT_EQ(channelIds(), (QList<qint64>{11, 12}));
    // Nothing was selected before, so the first channel of the account is chosen and its id is
    // stored as well.
    EXPECT_EQ(session.selectedId(), 11);
    EXPECT_TRUE(session.onboarded());
    // One notification for the whole sign-in, although several entries are written.
    EXPECT_EQ(notifications, 1);

    EXPECT_EQ(state->entries.value("token"), "tok-new");
    EXPECT_EQ(state->entries.value("base_url"), panel.base() + "/");
    EXPECT_EQ(state->entries.value("selected_channel"), "11");
    EXPECT_EQ(state->entries.value("onboarded"), "1");
    EXPECT_EQ(QJsonDocument::fromJson(state->entries.value("channels").toUtf8()).array().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(state->entries.value("user").toUtf8()).object().value("id").toInt(), 5);
}

TEST_F(SessionTest, SignInSelectionRules) {
    // Manual selected, account with channels: the account's first channel.
    loadWith({{"manual_channel", QString::fromUtf8(QJsonDocument(manualChannel().toJson()).toJson())}, {"selected_channel", "-1"}});
    ASSERT_TRUE(finishedWithout(session.signIn(panel.base(), std::nullopt, "a", "b")));
    EXPECT_EQ(session.selected()->id, 11);

    // The same account again, with the second channel chosen: it stays.
    ASSERT_TRUE(finishedWithout(session.select(session.channels()[1])));
    // The default panel lists 11 and 12 again, so the chosen 12 is still valid and must not fall
    // back to 11.
    ASSERT_TRUE(finishedWithout(session.signIn(panel.base(), std::nullopt, "a", "b")));
    EXPECT_EQ(session.selectedId(), 12);

    // An account without channels keeps the manual channel selected.
    ASSERT_TRUE(finishedWithout(session.select(manualChannel())));
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, loginAnswer("t2", {})); });
    ASSERT_TRUE(finishedWithout(session.signIn(panel.base(), std::nullopt, "a", "b")));
    EXPECT_EQ(session.selectedId(), -1);
    EXPECT_EQ(session.selected()->id, -1);
}

TEST_F(SessionTest, FailedSignInChangesNothing) {
    signedIn({3}, 3);
    // A full copy of the entries, so a changed value, a lost key and a stray new key would all be
    // noticed.
    const QMap<QString, QString> before = state->entries;
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(401, R"({"message":"Wrong password."})"); });
    const std::optional<ApiException> e = failureOf<ApiException>(session.signIn(panel.base(), std::nullopt, "a", "wrong"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Wrong password.");  // not "session expired"
    EXPECT_EQ(e->status(), 401);
    EXPECT_EQ(state->entries, before);
    EXPECT_EQ(session.token(), "tok-old");
    EXPECT_EQ(channelIds(), (QList<qint64>{3}));
    EXPECT_EQ(notifications, 0);

    // The token is fine but the user is a list. The answer has to be refused as a whole, before
    // its token is stored or used.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"token":"x","user":[]})"); });
    EXPECT_TRUE(failureOf<ApiTypeError>(session.signIn(panel.base(), std::nullopt, "a", "b")));
    EXPECT_EQ(state->entries, before);
    EXPECT_EQ(session.token(), "tok-old");
}

TEST_F(SessionTest, StoreFailingHalfWayThroughSignInRestoresTheEntries) {
    signedIn({3}, 3);
    const QMap<QString, QString> before = state->entries;
    failures->refusedKeys = {"channels"};  // after base_url, token and user were written
    // The address differs from the stored one, so a base_url that was not put back would show in
    // the comparison below.
    const std::optional<SecureStoreError> e =
        failureOf<SecureStoreError>(session.signIn(panel.base() + "/other", std::nullopt, "a", "b"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->description().contains("channels"));
    EXPECT_EQ(state->entries, before);
    EXPECT_EQ(session.token(), "tok-old");
    EXPECT_EQ(session.baseUrl(), panel.base());
    EXPECT_EQ(session.selectedId(), 3);
    EXPECT_EQ(notifications, 0);

    // A key that was absent before is removed again.
    loadWith({});
    // The store was empty before, so undoing this sign-in means removing what it wrote, not
    // writing old values back.
    failures->refusedKeys = {"onboarded"};
    EXPECT_TRUE(failureOf<SecureStoreError>(session.signIn(panel.base(), std::nullopt, "a", "b")));
    EXPECT_TRUE(state->entries.isEmpty()) << state->entries.keys().join(',').toStdString();
    EXPECT_FALSE(session.token());
    EXPECT_FALSE(session.onboarded());
}

// ---- refresh ----

TEST_F(SessionTest, RefreshWithoutTokenDoesNothing) {
    loadWith({});
    QFuture<bool> result = session.refresh();
    // A refresh without a token ends normally with false. It is not an error, and neither
    // listeners nor the panel hear of it.
    ASSERT_TRUE(waitFor(result));
    EXPECT_FALSE(result.result());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(panel.requests().isEmpty());
}

TEST_F(SessionTest, RefreshRereadsUserAndChannels) {
    signedIn({3}, 3);
    panel.setHandler([](const FakeRequest&) {
        return FakeResponse::json(200, R"({"user":{"id":5,"name":"Ann B"},"channels":[{"id":7},{"id":8}]})");
    });
    QList<bool> refreshingSeen;
    QObject::connect(&session, &Session::changed, [&] { refreshingSeen << session.refreshing(); });
    QFuture<bool> first = session.refresh();
    // Started while the first is still running: it ends with false, sends no request and adds no
    // notification, as the counts below show.
    QFuture<bool> overlapping = session.refresh();
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(waitFor(overlapping));
    EXPECT_TRUE(first.result());
    EXPECT_FALSE(overlapping.result());
    // One notification when the refresh starts and one when it ends, each sent after refreshing()
    // has its new value.
    EXPECT_EQ(refreshingSeen, (QList<bool>{true, false}));
    EXPECT_EQ(panel.requests().size(), 1);
    EXPECT_EQ(panel.requests().last().header("Authorization"), "Bearer tok-old");
    EXPECT_EQ(session.user()->name, "Ann B");
    EXPECT_EQ(channelIds(), (QList<qint64>{7, 8}));
    EXPECT_EQ(session.selectedId(), 3);       // not re-examined
    EXPECT_EQ(session.selected()->id, 7);     // falls back by itself
    EXPECT_EQ(QJsonDocument::fromJson(state->entries.value("channels").toUtf8()).array().size(), 2);
}

TEST_F(SessionTest, RefreshAnswered401ClearsTheAccount) {
    signedIn({3}, 3);
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(401, R"({"message":"Unauthenticated."})"); });
    QFuture<bool> result = session.refresh();
    ASSERT_TRUE(waitFor(result));
    EXPECT_FALSE(result.result());
    EXPECT_EQ(session.error(), kExpired);
    EXPECT_FALSE(session.token());
    EXPECT_FALSE(session.user());
    EXPECT_TRUE(session.channels().isEmpty());
    EXPECT_FALSE(state->entries.contains("token"));
    EXPECT_FALSE(state->entries.contains("user"));
    EXPECT_FALSE(state->entries.contains("channels"));
    // The selection is not part of the account and outlives its removal.
    EXPECT_EQ(state->entries.value("selected_channel"), "3");
    // The panel has already refused this token, so no sign-out is sent with it.
    for (const FakeRequest& r : panel.requests()) EXPECT_FALSE(r.path.endsWith("/logout"));
}

TEST_F(SessionTest, RefreshFailureKeepsTheAccount) {
    signedIn({3}, 3);
    panel.setHandler([](const FakeRequest&) { return FakeResponse::html(500, "<html>down</html>"); });
    QFuture<bool> result = session.refresh();
    ASSERT_TRUE(waitFor(result));
    EXPECT_FALSE(result.result());
    // The body is HTML and has no message to show, so the text is made from the status code.
    EXPECT_EQ(session.error(), "Request failed (500)");
    EXPECT_EQ(session.token(), "tok-old");
    EXPECT_FALSE(session.refreshing());

    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"channels":[]})"); });  // no user
    // A 200 answer of the wrong shape ends the future with an exception, unlike the 500 above,
    // which ends it with false.
    EXPECT_TRUE(failureOf<ApiTypeError>(session.refresh()));
    // The flag must be cleared on the exception path too, or later refreshes would be taken for
    // overlapping ones.
    EXPECT_FALSE(session.refreshing());
    EXPECT_EQ(session.token(), "tok-old");
}

// A refresh whose answer is refused as a whole, or whose channels the keyring will not keep, says
// why: pages show the session's error once it notifies, never a bare "Refresh failed" nor the
// reason of an earlier failure.
TEST_F(SessionTest, ARefusedRefreshSaysWhy) {
    // One character past the limit of 256 named in the expected error.
    const QString tooLongName = QStringLiteral(R"({"id":7,"name":"%1"})").arg(QString(257, QLatin1Char('n')));
    QStringList many;
    // Ids 1 to 501, one channel more than the 500 allowed.
    for (int i = 1; i <= 501; ++i) many << channelJson(i);
    struct Case {
        const char* name;
        QByteArray answer;
        QSet<QString> refusedKeys;
        QString error;
    } cases[] = {
        {"a channel name past its bound", QStringLiteral(R"({"user":{"id":5},"channels":[%1]})").arg(tooLongName).toUtf8(), {},
         QStringLiteral("Refresh failed: a channel's \"name\" in the panel's answer is longer than 256 characters")},
        {"too many channels", QStringLiteral(R"({"user":{"id":5},"channels":[%1]})").arg(many.join(',')).toUtf8(), {},
         QStringLiteral("Refresh failed: the panel's answer lists more than 500 channels")},
        {"channels the keyring refuses", R"({"user":{"id":5},"channels":[{"id":7}]})", {QStringLiteral("channels")},
         QStringLiteral("Could not save sign-in (channels): the keyring refused the entry (test)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signedIn({3}, 3);
        failures->refusedKeys.clear();
        // An earlier refresh failed for another reason.
        panel.setHandler([](const FakeRequest&) { return FakeResponse::html(500, "<html>down</html>"); });
        // Leaves a known older error in the session, so the checks below fail if the next refresh
        // does not replace it.
        QFuture<bool> earlier = session.refresh();
        ASSERT_TRUE(waitFor(earlier));
        ASSERT_EQ(session.error(), "Request failed (500)");

        failures->refusedKeys = c.refusedKeys;
        const QByteArray answer = c.answer;
        panel.setHandler([answer](const FakeRequest&) { return FakeResponse::json(200, answer); });
        // Holds the error as listeners see it at the notification that ends the refresh. Reading
        // error() after the future alone would not show that it was set before the notification.
        std::optional<QString> shownWhenDone;
        const QMetaObject::Connection seen = QObject::connect(&session, &Session::changed, [&] {
            if (!session.refreshing()) shownWhenDone = session.error();
        });
        QFuture<bool> refreshed = session.refresh();
        ASSERT_TRUE(waitFor(refreshed));
        // The lambda refers to shownWhenDone, which ends with this round of the loop, so the
        // connection must not outlive it.
        QObject::disconnect(seen);
        // Accepts both ways of failing, an exception or false. The order matters: result() would
        // rethrow on a failed future, and finishedWithout() keeps it from being called then.
        EXPECT_FALSE(finishedWithout(refreshed) && refreshed.result());
        EXPECT_EQ(shownWhenDone, c.error);
        EXPECT_EQ(session.error(), c.error);
        EXPECT_EQ(session.token(), "tok-old");
        failures->refusedKeys.clear();
    }
}

// ---- sign-out and the manual destination ----

TEST_F(SessionTest, SignOutForgetsTheAccountAndTellsThePanel) {
    signedIn({3}, 3);
    ASSERT_TRUE(finishedWithout(session.signOut()));
    ASSERT_FALSE(panel.requests().isEmpty());
    EXPECT_TRUE(panel.requests().last().path.endsWith("/logout"));
    // The request still carries the old token, although the session has forgotten it by the time
    // the future ends.
    EXPECT_EQ(panel.requests().last().header("Authorization"), "Bearer tok-old");
    EXPECT_FALSE(session.token());
    EXPECT_FALSE(session.onboarded());
    EXPECT_EQ(session.baseUrl(), panel.base());
    EXPECT_EQ(session.selectedId(), 3);
    EXPECT_EQ(notifications, 1);
    // QMap gives its keys sorted, so the list can be compared directly. The address and the
    // selection stay, while token, user, channels and the onboarded mark are gone.
    EXPECT_EQ(state->entries.keys(), (QList<QString>{"base_url", "selected_channel"}));
}

TEST_F(SessionTest, SignOutWithManualChannelStaysOnboarded) {
    signedIn({3}, 3);
    ASSERT_TRUE(finishedWithout(session.saveManual(manualChannel())));
    // Saving the manual channel also selected it. Choosing panel channel 3 again makes the
    // sign-out take the selected channel away, so the -1 below comes from the fallback.
    ASSERT_TRUE(finishedWithout(session.select(session.channels()[0])));
    ASSERT_TRUE(finishedWithout(session.signOut()));
    EXPECT_TRUE(session.onboarded());
    EXPECT_EQ(session.selected()->id, -1);
    EXPECT_EQ(state->entries.value("onboarded"), "1");
    EXPECT_TRUE(state->entries.contains("manual_channel"));
}

TEST_F(SessionTest, SignOutCompletesWhenThePanelIsUnreachable) {
    signedIn({3}, 3);
    state->entries.insert("base_url", "http://127.0.0.1:1");
    // The session keeps the address it has loaded, so the changed entry takes effect just after
    // another load.
    loadWith(state->entries);
    ASSERT_TRUE(finishedWithout(session.signOut()));
    EXPECT_FALSE(session.token());
}

TEST_F(SessionTest, ManualDestinationOperations) {
    signedIn({3, 4}, 4);
    ASSERT_TRUE(finishedWithout(session.saveManual(manualChannel())));
    EXPECT_EQ(session.selectedId(), -1);
    EXPECT_EQ(state->entries.value("selected_channel"), "-1");
    EXPECT_EQ(Channel::fromJson(QJsonDocument::fromJson(state->entries.value("manual_channel").toUtf8()).object()),
              manualChannel());
    // Saving the channel and selecting it are announced together, once.
    EXPECT_EQ(notifications, 1);

    ASSERT_TRUE(finishedWithout(session.removeManual()));
    EXPECT_FALSE(session.manualChannel());
    EXPECT_FALSE(state->entries.contains("manual_channel"));
    // The selected channel is gone, so the selection moves to the first panel channel, but just in
    // memory. The stored -1 does no harm: at the next load it matches no channel, and the first
    // one is taken again.
    EXPECT_EQ(session.selectedId(), 3);
    EXPECT_EQ(state->entries.value("selected_channel"), "-1");  // not rewritten

    ASSERT_TRUE(finishedWithout(session.select(session.channels()[1])));
    EXPECT_EQ(state->entries.value("selected_channel"), "4");
    // Saving selects the manual channel, so 4 is chosen once more. The removal then concerns a
    // channel that is not selected.
    ASSERT_TRUE(finishedWithout(session.saveManual(manualChannel())));
    ASSERT_TRUE(finishedWithout(session.select(session.channels()[1])));
    ASSERT_TRUE(finishedWithout(session.removeManual()));
    EXPECT_EQ(session.selectedId(), 4);  // a panel channel selected: left alone

    failures->refusedKeys = {"selected_channel"};
    // A selection that cannot be stored ends its future with the store's error and is not dropped
    // silently.
    EXPECT_TRUE(failureOf<SecureStoreError>(session.select(session.channels()[0])));
}

TEST_F(SessionTest, RemovingTheOnlyManualChannelLeavesNoSelection) {
    loadWith({});
    ASSERT_TRUE(finishedWithout(session.saveManual(manualChannel())));
    ASSERT_TRUE(finishedWithout(session.removeManual()));
    // With neither panel channels nor a manual one there is nothing to fall back to, so the id is
    // cleared as well.
    EXPECT_FALSE(session.selectedId());
    EXPECT_FALSE(session.selected());
    EXPECT_TRUE(session.onboarded());  // the stored mark stays
}

TEST_F(SessionTest, ApiCarriesAddressAndToken) {
    signedIn({3}, 3);
    const PanelApi api = session.api();
    EXPECT_EQ(api.base(), panel.base());
    EXPECT_EQ(api.token(), "tok-old");
    EXPECT_FALSE(Session::deviceLabel().isEmpty());
}

}  // namespace
