// A new operator who has an account on the panel: first start, sign-in with a two-factor code,
// the PIN offer skipped, a channel picked, live on it; the panel hears the encoder's heartbeat.
// Everything is done through the controls on screen.
#include "operator.h"
#include "models/channel.h"
#include "support/fake_panel_server.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/pill.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/shell/app_start.h"
#include "ui/shell/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using e2e::click;
using e2e::onScreen;
using e2e::type;
using e2e::waitUntil;

// The condition is evaluated afresh at each look, so it should name the lookup itself and not a
// widget found earlier. ASSERT_TRUE returns from the function it stands in, which must therefore
// return void.
#define WAIT_FOR(condition, ms) \
    ASSERT_TRUE(waitUntil([&] { return condition; }, ms)) << "waited in vain for: " #condition

constexpr int kLong = 60000;

// Empty while no pill is on screen, which equals neither ON AIR nor OFF AIR, so a wait on either
// text simply goes on.
QString stateText() {
    auto* pill = onScreen<Pill>(QStringLiteral("broadcast-state"));
    return pill ? pill->text() : QString();
}

// The account as both the sign-in and the later account request return it, so the two answers
// cannot disagree. Each channel has a stream key of its own on the same ingest: id 22 gives the
// key panel-22, and the ingest's file panel-22.flv then proves which channel went out.
QJsonObject accountJson(const QString& ingest) {
    QJsonArray channels;
    for (qint64 id : {21, 22}) {
        Channel c;
        c.id = id;
        c.name = QStringLiteral("Channel %1").arg(id);
        c.slug = QStringLiteral("channel-%1").arg(id);
        c.role = QStringLiteral("owner");
        c.target = {ingest, QStringLiteral("panel-%1").arg(id)};
        channels.append(c.toJson());
    }
    AppUser user;
    user.id = 5;
    user.name = QStringLiteral("Sam");
    user.email = QStringLiteral("sam@example.tv");
    return QJsonObject{{"user", user.toJson()}, {"channels", channels}};
}

// Counts over all requests the panel has received so far, so the number only tells that such a
// heartbeat came at some time, not that it was the latest. A body without "live", or one that is
// not JSON, reads as false and is counted when `live` is false.
int heartbeats(const FakePanelServer& panel, const QByteArray& pathEnd, bool live) {
    int count = 0;
    for (const FakeRequest& request : panel.requests())
        if (request.path.endsWith(pathEnd) &&
            QJsonDocument::fromJson(request.body).object().value(QStringLiteral("live")).toBool() == live)
            ++count;
    return count;
}

TEST(PanelEndToEnd, TwoFactorSignInChannelPickedLiveWithHeartbeats) {
    const QString rtmpPort = qEnvironmentVariable("FENNIX_RTMP_PORT");
    const QString recordDir = qEnvironmentVariable("FENNIX_RTMP_RECORD_DIR");
    ASSERT_FALSE(rtmpPort.isEmpty()) << "run under scripts/with-nginx-rtmp.sh";
    const QString ingest = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(rtmpPort);

    FakePanelServer panel;
    ASSERT_TRUE(panel.listening());
    // The panel's side of the story, matched from the most exact path to the loosest. The address
    // is captured by value, so the handler does not depend on this function's local.
    panel.setHandler([ingest](const FakeRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.path == "/api/app/login") {
            // Sign-in takes two rounds. The first submit carries no code and gets 422 with
            // two_factor_required, which must bring up the code field; the second carries 123456
            // and gets 200 with the account and a token. Any other code gets a 422 without that
            // flag.
            if (!body.contains(QStringLiteral("code")))
                return FakeResponse::json(
                    422, R"({"message":"Enter the code from your authenticator.","two_factor_required":true})");
            if (body.value(QStringLiteral("code")).toString() != QStringLiteral("123456"))
                return FakeResponse::json(422, R"({"message":"That code is not valid."})");
            QJsonObject answer = accountJson(ingest);
            // The token goes only into the sign-in's answer; the account request below returns the
            // same account without it.
            answer.insert(QStringLiteral("token"), QStringLiteral("tok-1"));
            return FakeResponse::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        }
        if (request.path == "/api/app/me")
            return FakeResponse::json(200, QJsonDocument(accountJson(ingest)).toJson(QJsonDocument::Compact));
        // Has to stand before the channels prefix below, which would also match a channel's state
        // path and answer it with an empty object.
        if (request.path.endsWith("/state")) return FakeResponse::json(200, R"({"viewers":3,"live":true})");
        // Heartbeats end here: an empty object is enough of an answer, as the test reads them back
        // from the panel's list of requests.
        if (request.path.startsWith("/api/app/channels/")) return FakeResponse::json(200, "{}");
        return FakeResponse::json(404, R"({"message":"Not found."})");
    });

    MainWindow* window = startApplication(*qApp);
    ASSERT_NE(window, nullptr);
    window->resize(1280, 860);

    WAIT_FOR(onScreen(QStringLiteral("intro-skip")) != nullptr, kLong);
    click(onScreen(QStringLiteral("intro-skip")));
    WAIT_FOR(onScreen(QStringLiteral("welcome-sign-in")) != nullptr, 10000);
    click(onScreen(QStringLiteral("welcome-sign-in")));

    // This panel's address, then login and password; the panel asks for the authenticator's code.
    WAIT_FOR(onScreen(QStringLiteral("login-address-toggle")) != nullptr, 10000);
    click(onScreen(QStringLiteral("login-address-toggle")));
    WAIT_FOR(onScreen<QLineEdit>(QStringLiteral("login-address")) != nullptr, 10000);
    type(onScreen<QLineEdit>(QStringLiteral("login-address")), panel.base());
    type(onScreen<QLineEdit>(QStringLiteral("login-username")), QStringLiteral("sam@example.tv"));
    type(onScreen<QLineEdit>(QStringLiteral("login-password")), QStringLiteral("pass word"));
    click(onScreen(QStringLiteral("login-submit")));
    // The field shows only once the panel's first refusal has come back, so this wait also covers
    // that round trip.
    WAIT_FOR(onScreen<QLineEdit>(QStringLiteral("login-code")) != nullptr, 20000);
    type(onScreen<QLineEdit>(QStringLiteral("login-code")), QStringLiteral("123456"));
    click(onScreen(QStringLiteral("login-submit")));

    WAIT_FOR(onScreen(QStringLiteral("lock-skip")) != nullptr, 20000);
    click(onScreen(QStringLiteral("lock-skip")));

    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, kLong);
    // The first channel is the one on screen until another is picked from the studio's title.
    WAIT_FOR(onScreen(QStringLiteral("studio-channel")) != nullptr, 10000);
    click(onScreen(QStringLiteral("studio-channel")));
    // Channel 22 is picked because 21 is the one already chosen; staying on the default would not
    // show that the pick has any effect.
    WAIT_FOR(onScreen(QStringLiteral("channel-tile-22")) != nullptr, 10000);
    click(onScreen(QStringLiteral("channel-tile-22")));
    // The tile has to be gone first, so that the next clicks land on the studio and not on the
    // channel list.
    WAIT_FOR(onScreen(QStringLiteral("channel-tile-22")) == nullptr, 10000);
    WAIT_FOR(onScreen(QStringLiteral("golive")) != nullptr, 10000);
    // The core starts after the first frame: running once the programme monitor has a picture.
    WAIT_FOR(onScreen<MonitorView>(QStringLiteral("programme-monitor")) &&
                 !onScreen<MonitorView>(QStringLiteral("programme-monitor"))->image().isNull(),
             kLong);

    {
        // Set up before the click, since the dialogs may block it. The block ends the answers once
        // on air, so no later confirmation is pressed unasked.
        e2e::DialogAnswers answers({QStringLiteral("golive-anyway"), QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(stateText() == QStringLiteral("ON AIR"), kLong);
    }
    // Three views of the same pick: the panel hears that channel 22 is live, the ingest's file for
    // its key grows, and channel 21 has never been reported live. Only live heartbeats count
    // against 21; one saying it is off air would not fail the test.
    WAIT_FOR(heartbeats(panel, "/channels/22/encoder-heartbeat", true) >= 1, 30000);
    WAIT_FOR(QFileInfo(QDir(recordDir).filePath(QStringLiteral("panel-22.flv"))).size() > 50000, kLong);
    EXPECT_EQ(heartbeats(panel, "/channels/21/encoder-heartbeat", true), 0);

    {
        // The same button ends the broadcast, this time with only the confirmation to answer.
        e2e::DialogAnswers answers({QStringLiteral("confirmYes")});
        click(onScreen(QStringLiteral("golive")));
        WAIT_FOR(stateText() == QStringLiteral("OFF AIR"), kLong);
    }
    // The last heartbeat says the channel is off air.
    WAIT_FOR(heartbeats(panel, "/channels/22/encoder-heartbeat", false) >= 1, 30000);
}

}  // namespace
