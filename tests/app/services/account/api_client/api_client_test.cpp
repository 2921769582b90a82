/*
 * Drives PanelApi against a fake HTTP panel running in the test's own process and checks both ends
 * of each exchange: the request as the panel recorded it, and the value or exception that comes
 * out of the returned future. A test first installs a handler that decides the answer, then makes
 * the call, then waits through resultOf or failureOf, and only after that looks at last(). The
 * order matters because the fake panel answers only while that wait runs the event loop. Two
 * parameterized suites reuse the same fixture for tables of error answers and channel states.
 */
#include "services/account/api_client.h"

#include "panel_test_helpers.h"
#include "support/fake_panel_server.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Spliced into larger answers by concatenation, so it must stay one complete JSON object. The
// login test relies on its id and name, the account test on its e-mail address.
const QByteArray kUser = R"({"id":5,"name":"Ann","email":"ann@example.org"})";

// GoogleTest builds a new fixture for each test, so a handler or limit changed in one test does
// not reach the next.
class PanelApiTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a panel that could not listen
    // shows up once and not as a series of failed calls.
    void SetUp() override {
        ASSERT_TRUE(panel.listening());
    }
    // Hands over the fixture's limits as they are at this moment, so a test that needs other
    // limits has to change them before calling this. Passing std::nullopt gives a client that is
    // not signed in and sends no Authorization header.
    PanelApi api(const std::optional<QString>& token = QStringLiteral("tok-1")) {
        return PanelApi(panel.base(), token, limits);
    }
    // Needs at least one recorded request, so call it only after waiting for an operation that
    // reached the panel.
    const FakeRequest& last() { return panel.requests().last(); }

    QCoreApplication& app = qtTestApp();  // before any QObject of the fixture
    FakePanelServer panel;
    PanelApiLimits limits;
};

TEST_F(PanelApiTest, TrailingSlashesGiveTheSameAddress) {
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"user":{"id":1}})"); });
    // No slash, one slash and two slashes must all give the same address. The endpoint text and
    // the path that really arrives are both compared, since a doubled slash could slip into
    // either.
    for (const QString& suffix : {QString(), QStringLiteral("/"), QStringLiteral("//")}) {
        PanelApi client(panel.base() + suffix, QStringLiteral("t"), limits);
        EXPECT_EQ(client.endpoint("me"), panel.base() + "/api/app/me");
        resultOf(client.me());
        EXPECT_EQ(last().path, QByteArray("/api/app/me")) << suffix.toStdString();
    }
}

TEST_F(PanelApiTest, LoginSendsItsBodyInOrderAndReadsTheResult) {
    panel.setHandler([](const FakeRequest&) {
        // The ids come as 9 and then 3, so a client that sorted the channels would fail the checks
        // below.
        return FakeResponse::json(200, R"({"token":"new-token","user":)" + kUser +
                                           R"(,"channels":[{"id":9,"name":"B"},{"id":3,"name":"A"}]})");
    });
    // The arguments are code, device, login and password. The code and the login arrive without
    // their outer spaces, while the password keeps its own, because a space can be a real part of
    // it.
    const LoginResult result =
        resultOf(api(std::nullopt).login(QStringLiteral(" 123456 "), "studio-pc", "  ann@example.org ", " p\u00E4ss "));
    EXPECT_EQ(last().method, QByteArray("POST"));
    EXPECT_EQ(last().path, QByteArray("/api/app/login"));
    // Comparing the whole body as bytes fixes the key order as well as the values. The raw literal
    // is interrupted for the two UTF-8 bytes of the accented letter, because escapes are not
    // processed inside a raw string.
    EXPECT_EQ(last().body, QByteArray(R"({"login":"ann@example.org","password":" p)" "\xC3\xA4" R"(ss ","code":"123456","device":"studio-pc","platform":"windows"})"));
    EXPECT_EQ(result.token, "new-token");
    EXPECT_EQ(result.user.id, 5);
    EXPECT_EQ(result.user.name, "Ann");
    // Fatal on purpose, because the next lines index into the list.
    ASSERT_EQ(result.channels.size(), 2);
    EXPECT_EQ(result.channels[0].id, 9);  // the panel's order
    EXPECT_EQ(result.channels[1].id, 3);
}

// Three kinds of missing code: an empty string and std::nullopt both leave the key out, while two
// spaces pass the emptiness check, are trimmed afterwards and go out as an empty code. The
// answer's null channel list reads as an empty one.
TEST_F(PanelApiTest, LoginSendsACodeOnlyWhenOneIsGiven) {
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"token":"t","user":{"id":1},"channels":null})"); });
    const LoginResult result = resultOf(api(std::nullopt).login(QString(), "d", "a", "b"));
    EXPECT_TRUE(result.channels.isEmpty());
    EXPECT_EQ(last().body, QByteArray(R"({"login":"a","password":"b","device":"d","platform":"windows"})"));
    resultOf(api(std::nullopt).login(std::nullopt, "d", "a", "b"));
    EXPECT_FALSE(last().body.contains("code"));
    resultOf(api(std::nullopt).login(QStringLiteral("  "), "d", "a", "b"));  // not empty before trimming
    EXPECT_TRUE(last().body.contains(R"("code":"")"));
}

TEST_F(PanelApiTest, HeadersArePresentAndInOrder) {
    // One answer serves all three calls below: login needs the token and the user, me() needs only
    // the user, and nowPlaying accepts it as well.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"token":"t","user":{"id":1}})"); });

    resultOf(api(std::nullopt).login(std::nullopt, "d", "a", "b"));  // JSON body, no token
    EXPECT_EQ(last().header("Accept"), "application/json");
    EXPECT_EQ(last().header("Content-Type"), "application/json");
    EXPECT_EQ(last().header("User-Agent"), "CorvaneFennix/1.0 (windows)");
    EXPECT_FALSE(last().hasHeader("Authorization"));
    // Positions are compared in pairs, not against fixed numbers, so headers added by the network
    // layer may stand in between.
    EXPECT_LT(last().headerIndex("Accept"), last().headerIndex("Content-Type"));
    EXPECT_LT(last().headerIndex("Content-Type"), last().headerIndex("User-Agent"));

    resultOf(api().me());  // token, no body
    EXPECT_EQ(last().header("Authorization"), "Bearer tok-1");
    EXPECT_FALSE(last().hasHeader("Content-Type"));
    EXPECT_LT(last().headerIndex("Accept"), last().headerIndex("Authorization"));
    EXPECT_LT(last().headerIndex("Authorization"), last().headerIndex("User-Agent"));

    resultOf(api().nowPlaying(4, "x"));  // all four
    EXPECT_LT(last().headerIndex("Accept"), last().headerIndex("Content-Type"));
    EXPECT_LT(last().headerIndex("Content-Type"), last().headerIndex("Authorization"));
    EXPECT_LT(last().headerIndex("Authorization"), last().headerIndex("User-Agent"));
}

// Signing out must finish quietly whatever happens. resultOf would rethrow a failure stored in the
// future, so merely returning from it is the check, here for a 500 answer, a port nobody listens
// on and an address the client refuses to use.
TEST_F(PanelApiTest, LogoutSendsNoBodyAndNeverFails) {
    panel.setHandler([](const FakeRequest&) { return FakeResponse::html(500, "<html>down</html>"); });
    resultOf(api().logout());
    EXPECT_EQ(last().method, QByteArray("POST"));
    EXPECT_EQ(last().path, QByteArray("/api/app/logout"));
    EXPECT_TRUE(last().body.isEmpty());
    EXPECT_FALSE(last().hasHeader("Content-Type"));
    EXPECT_EQ(last().header("Authorization"), "Bearer tok-1");

    PanelApi unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), QStringLiteral("t"), limits);
    resultOf(unreachable.logout());
    // Plain http to a host that is not loopback makes other calls fail before anything is sent;
    // logout swallows that failure too.
    resultOf(PanelApi(QStringLiteral("http://panel.example.org"), QStringLiteral("t"), limits).logout());
}

// ---- failures ----

struct AnswerCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique and hold only letters, digits and underscores.
    const char* name;
    FakeResponse response;
    // Decides how a 401 is read: with a token it means an expired session, without one a refused
    // sign-in.
    bool withToken;
    QString message;
    std::optional<int> status;
    // Expected only for the JSON boolean true; the text "true" does not count.
    bool twoFactor;
};

// Takes the parameter through WithParamInterface because the base fixture is a plain Test, which
// lets the table use the same panel and helpers.
class PanelFailureTest : public PanelApiTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PanelFailureTest, AnswerBecomesApiException) {
    const AnswerCase& c = GetParam();
    panel.setHandler([&](const FakeRequest&) { return c.response; });
    const PanelApi client = api(c.withToken ? std::optional<QString>(QStringLiteral("t")) : std::nullopt);
    // Each row goes through login, also those with a token, so that the token and the answer are
    // the only things that differ between rows.
    const std::optional<ApiException> e = failureOf<ApiException>(PanelApi(client).login(std::nullopt, "d", "a", "b"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), c.message);
    EXPECT_EQ(e->status(), c.status);
    EXPECT_EQ(e->twoFactor(), c.twoFactor);
}

// The first row lists "login" before "a"; sorted keys would pick "not this", so the expected text
// proves that the answer's own order is used. An empty first list falls back to the message and
// not to the next key. A 401 with a token replaces the panel's text by a fixed one, while without
// a token the panel's text wins and a fixed text appears only when there is none. In the last row
// the byte E9 becomes an accented e only if the charset in the content type is followed.
INSTANTIATE_TEST_SUITE_P(
    Answers, PanelFailureTest,
    ::testing::Values(
        AnswerCase{"first_error_in_answer_order",
                   FakeResponse::json(422, R"({"message":"The given data was invalid.","errors":{"login":["Login is required.","Other"],"a":["not this"]}})"),
                   false, "Login is required.", 422, false},
        AnswerCase{"empty_first_error_list_keeps_message",
                   FakeResponse::json(422, R"({"message":"The given data was invalid.","errors":{"login":[],"a":["x"]}})"),
                   false, "The given data was invalid.", 422, false},
        AnswerCase{"error_key", FakeResponse::json(403, R"({"error":"Account suspended."})"), false, "Account suspended.", 403, false},
        AnswerCase{"html_500", FakeResponse::html(500, "<html><body>Server Error</body></html>"), false, "Request failed (500)", 500, false},
        AnswerCase{"401_with_token_is_expired", FakeResponse::json(401, R"({"message":"Unauthenticated."})"), true,
                   "Your session has expired. Please sign in again.", 401, false},
        AnswerCase{"401_at_sign_in_keeps_panel_text", FakeResponse::json(401, R"({"message":"These credentials do not match."})"),
                   false, "These credentials do not match.", 401, false},
        AnswerCase{"401_at_sign_in_without_text", FakeResponse::html(401, ""), false,
                   "The panel refused the sign-in. Check your login and password.", 401, false},
        AnswerCase{"two_factor", FakeResponse::json(401, R"({"message":"Enter your code.","two_factor_required":true})"), false,
                   "Enter your code.", 401, true},
        AnswerCase{"two_factor_text_is_not_true", FakeResponse::json(422, R"({"message":"m","two_factor_required":"true"})"), false,
                   "m", 422, false},
        AnswerCase{"latin1_body", [] { FakeResponse r = FakeResponse::json(400, "{\"message\":\"Caf\xE9\"}"); r.contentType = "application/json; charset=iso-8859-1"; return r; }(),
                   false, QStringLiteral("Caf\u00E9"), 400, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither failure has a status, since no HTTP answer came: a refused connection and one closed
// before answering are told apart by their messages alone.
TEST_F(PanelApiTest, TransportFailuresAreTranslated) {
    PanelApi refused(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), QStringLiteral("t"), limits);
    std::optional<ApiException> e = failureOf<ApiException>(refused.me());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Cannot reach the panel. Check your internet connection.");
    EXPECT_EQ(e->status(), std::nullopt);

    panel.setHandler([](const FakeRequest&) { return FakeResponse::closeConnection(); });
    e = failureOf<ApiException>(api().me());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "The panel did not answer properly.");
    EXPECT_EQ(e->status(), std::nullopt);
}

TEST_F(PanelApiTest, TimeLimitIsTotalAndInjectable) {
    // Set before api() is called, which passes the limits on to the client. The handler never
    // answers, so only this limit can end the call.
    limits.requestTimeoutMs = 300;
    panel.setHandler([](const FakeRequest&) { return FakeResponse::silent(); });
    const std::optional<ApiException> e = failureOf<ApiException>(api().channelState(1));
    ASSERT_TRUE(e);
    // Only the start of the message is fixed; the rest is printed if the check fails.
    EXPECT_TRUE(e->message().startsWith("Request failed: ")) << e->message().toStdString();
    EXPECT_EQ(e->status(), std::nullopt);
}

TEST_F(PanelApiTest, PlainHttpIsRefusedExceptForLoopback) {
    for (const QString& base : {QStringLiteral("http://panel.example.org"), QStringLiteral("HTTP://10.0.0.5:8080/")}) {
        const std::optional<ApiException> e =
            failureOf<ApiException>(PanelApi(base).login(std::nullopt, "d", "ann", "secret"));
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->message().contains("https://")) << e->message().toStdString();
        EXPECT_EQ(e->status(), std::nullopt);
    }
    // Another scheme and a missing scheme both end with the general prefix, while the address with
    // a space in its host, further down, gets a message of its own.
    EXPECT_TRUE(failureOf<ApiException>(PanelApi(QStringLiteral("ftp://panel.example.org"), QStringLiteral("t")).me())
                    ->message().startsWith("Request failed: "));
    EXPECT_TRUE(failureOf<ApiException>(PanelApi(QStringLiteral("panel.example.org"), QStringLiteral("t")).me())
                    ->message().startsWith("Request failed: "));
    EXPECT_EQ(failureOf<ApiException>(PanelApi(QStringLiteral("https://exa mple.org"), QStringLiteral("t")).me())->message(),
              "Unexpected answer from the panel.");

    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"user":{"id":1}})"); });
    // The name localhost counts as loopback, so plain http is accepted and the request reaches the
    // fake panel, as the count of one confirms.
    resultOf(PanelApi(QStringLiteral("http://localhost:%1").arg(panel.port()), QStringLiteral("t"), limits).me());
    EXPECT_EQ(panel.requests().size(), 1);
}

TEST_F(PanelApiTest, RedirectToAnotherOriginDoesNotCarryTheToken) {
    // A second server on another port is another origin, because the port is part of it.
    FakePanelServer other;
    other.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"user":{"id":1}})"); });
    panel.setHandler([&](const FakeRequest&) {
        FakeResponse r = FakeResponse::json(302, "{}");
        r.headers.append({"Location", other.base().toLatin1() + "/api/app/me"});
        return r;
    });
    // The call ends as a failure and the second server has seen no request at all, so the token
    // cannot have travelled there.
    const std::optional<ApiException> e = failureOf<ApiException>(api().me());
    ASSERT_TRUE(e);
    EXPECT_TRUE(other.requests().isEmpty());
}

// A successful status with a body of the wrong shape must raise ApiTypeError. failureOf reports a
// failure of another type as a test failure, so an ApiException would not pass for it.
TEST_F(PanelApiTest, WrongAnswerTypesAreTypeErrors) {
    const QList<QByteArray> bodies = {
        R"({"user":{"id":1},"channels":{"id":1}})",  // channels not a list
        R"({"user":"ann"})",                          // user not an object
        R"({"channels":[]})",                         // user missing
        R"({"user":{"id":1},"channels":[{"name":"no id"}]})",
    };
    for (const QByteArray& body : bodies) {
        panel.setHandler([&](const FakeRequest&) { return FakeResponse::json(200, body); });
        EXPECT_TRUE(failureOf<ApiTypeError>(api().me())) << body.toStdString();
    }
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"token":7,"user":{"id":1}})"); });
    EXPECT_TRUE(failureOf<ApiTypeError>(api(std::nullopt).login(std::nullopt, "d", "a", "b")));
    // The shape is checked in error answers too: a list as the message is a type error and does
    // not turn into the general text with the status.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(422, R"({"message":["x"]})"); });
    EXPECT_TRUE(failureOf<ApiTypeError>(api().me()));
}

TEST_F(PanelApiTest, MeReadsUserAndChannels) {
    panel.setHandler([](const FakeRequest&) {
        // The channel has no name, so this also shows that an id with a few other fields is enough
        // for it to be read.
        return FakeResponse::json(200, R"({"user":)" + kUser + R"(,"channels":[{"id":2,"target":{"server_url":"rtmps://in/app","stream_key":"k"},"live_now":true}]})");
    });
    const PanelAccount account = resultOf(api().me());
    EXPECT_EQ(last().method, QByteArray("GET"));
    EXPECT_EQ(account.user.email, "ann@example.org");
    ASSERT_EQ(account.channels.size(), 1);
    EXPECT_EQ(account.channels[0].target.streamKey, "k");
    EXPECT_TRUE(account.channels[0].liveNow);
}

struct StateCase {
    QByteArray body;
    // True only for the JSON boolean; the number 1 and the text "true" both read as not live.
    bool live;
    // The fraction is dropped, so 12.9 reads as 12, and a missing count reads as 0.
    qint64 viewers;
};

class ChannelStateTest : public PanelApiTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ChannelStateTest, ReadsLiveAndViewers) {
    panel.setHandler([&](const FakeRequest&) { return FakeResponse::json(200, GetParam().body); });
    const ChannelState state = resultOf(api().channelState(42));
    EXPECT_EQ(last().path, QByteArray("/api/app/channels/42/state"));
    EXPECT_EQ(state.live, GetParam().live);
    EXPECT_EQ(state.viewers, GetParam().viewers);
}

// Viewers are read even when the channel is not live, as the third row shows with 3. A body that
// is no JSON at all gives the offline state with no viewers and no failure.
INSTANTIATE_TEST_SUITE_P(Bodies, ChannelStateTest,
                         ::testing::Values(StateCase{R"({"live":true,"viewers":12.9})", true, 12},
                                           StateCase{R"({"live":false})", false, 0},
                                           StateCase{R"({"live":1,"viewers":3})", false, 3},
                                           StateCase{R"({"live":"true"})", false, 0},
                                           StateCase{"not json", false, 0}));

TEST_F(PanelApiTest, ChannelStateFailures) {
    // Text in place of the viewer count is a type error, unlike a wrong type for live, which just
    // reads as false.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"viewers":"many"})"); });
    EXPECT_TRUE(failureOf<ApiTypeError>(api().channelState(1)));
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(404, R"({"message":"No such channel."})"); });
    const std::optional<ApiException> e = failureOf<ApiException>(api().channelState(1));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "No such channel.");
    EXPECT_EQ(e->status(), 404);
}

TEST_F(PanelApiTest, HeartbeatAndNowPlayingBodiesAndRefusalsIgnored) {
    // Both calls ignore this refusal, so resultOf must return normally for each of them.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::html(500, "<html>oops</html>"); });

    resultOf(api().heartbeat(7, true, QStringLiteral("studio-pc"),
                             QJsonObject{{"bitrate", 2500}, {"fps", 30}, {"resolution", "1280x720"}}));
    EXPECT_EQ(last().path, QByteArray("/api/app/channels/7/encoder-heartbeat"));
    const QByteArray body = last().body;
    // Only the start is compared as text, which fixes the order of the outer keys; the stats are
    // then parsed, so their own key order stays open.
    EXPECT_TRUE(body.startsWith(R"({"live":true,"platform":"windows","device":"studio-pc","stats":{)")) << body.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(body).object().value("stats").toObject().value("resolution").toString(), "1280x720");

    // Without a device and stats their keys are left out, not sent as null.
    resultOf(api().heartbeat(7, false));
    EXPECT_EQ(last().body, QByteArray(R"({"live":false,"platform":"windows"})"));

    resultOf(api().nowPlaying(7, QStringLiteral("Hymne \u00E0 la joie")));
    EXPECT_EQ(last().path, QByteArray("/api/app/channels/7/now-playing"));
    EXPECT_EQ(last().body, QByteArray("{\"title\":\"Hymne \xC3\xA0 la joie\"}"));
    EXPECT_EQ(last().header("Content-Type"), "application/json");

    // Unlike logout, these two calls do report a panel that cannot be reached; only an answer that
    // refuses them is ignored.
    PanelApi unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), QStringLiteral("t"), limits);
    EXPECT_TRUE(failureOf<ApiException>(unreachable.heartbeat(7, true)));
    EXPECT_TRUE(failureOf<ApiException>(unreachable.nowPlaying(7, "x")));
}

TEST_F(PanelApiTest, OperationOutlivesTheReleasedClient) {
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"live":true,"viewers":2})"); });
    QFuture<ChannelState> future;
    {
        PanelApi client = api();
        // The client is destroyed at the end of this block, before the event loop has run and the
        // panel could answer. The operation must therefore keep alive whatever it needs until its
        // future finishes.
        future = client.channelState(3);
    }
    EXPECT_TRUE(resultOf(future).live);
}

}  // namespace
