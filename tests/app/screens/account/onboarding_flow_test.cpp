// A new operator from the first start to the studio: intro, welcome, sign-in with a two-factor
// code against a local stand-in for the panel, the PIN offer, then a channel chosen from the
// studio's picker, whose stream key is then ready to go live with.
#include "account_fixture.h"
#include "screens/account/channel_picker_screen.h"
#include "screens/account/lock_setup_screen.h"
#include "screens/account/login_screen.h"
#include "screens/page_links.h"
#include "screens/root/route_pages.h"
#include "support/fake_panel_server.h"
#include "ui/kit/deck_card.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds the body of a successful sign-in: a token, the user and two channels, 21 and 22. Each
// channel's name, slug and stream key carry its id, so a later check for "stream-key-22" shows
// that the second channel was taken and not the first. Channels and user go through their own
// toJson, which keeps the answer in the shape those types write.
QByteArray loginAnswer() {
    QJsonArray channels;
    for (qint64 id : {21, 22}) {
        Channel c;
        c.id = id;
        c.name = QStringLiteral("Channel %1").arg(id);
        c.slug = QStringLiteral("channel-%1").arg(id);
        c.role = QStringLiteral("owner");
        c.target = {QStringLiteral("rtmps://ingest.example.tv:443/live"), QStringLiteral("stream-key-%1").arg(id)};
        channels.append(c.toJson());
    }
    AppUser user;
    user.id = 5;
    user.name = QStringLiteral("Sam");
    user.email = QStringLiteral("sam@example.tv");
    return QJsonDocument(QJsonObject{{"token", "tok-1"}, {"user", user.toJson()}, {"channels", channels}})
        .toJson(QJsonDocument::Compact);
}

TEST(Onboarding, IntroWelcomeTwoFactorSignInPinOfferChannelChoiceStudio) {
    AccountFixture f;
    FakePanelServer panel;
    ASSERT_TRUE(panel.listening());
    // The answer depends on the code alone: none gives a 422 asking for one, a wrong one gives
    // another 422, and 123456 gives the token. The comparison is exact, so a code sent with its
    // spaces would be refused.
    panel.setHandler([](const FakeRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // A sign-in posted to another path gets a 404, so the test cannot get past the sign-in
        // page that way.
        if (request.path != "/api/app/login") return FakeResponse::json(404, "{}");
        if (!body.contains(QStringLiteral("code")))
            return FakeResponse::json(422, R"({"message":"Enter the code from your authenticator.","two_factor_required":true})");
        if (body.value(QStringLiteral("code")).toString() != QStringLiteral("123456"))
            return FakeResponse::json(422, R"({"message":"That code is not valid."})");
        return FakeResponse::json(200, loginAnswer());
    });

    // Declared after the fixture and the panel, so it is destroyed before the services it was
    // given.
    MainWindow window(f.services, defaultRoutePages());
    window.resize(1100, 800);
    window.show();
    f.loadAll();
    ASSERT_EQ(window.root()->route(), RootRoute::intro);
    window.root()->content()->findChild<QPushButton*>(QStringLiteral("intro-skip"))->click();
    ASSERT_EQ(window.root()->route(), RootRoute::welcome);

    auto* signInCard = window.root()->content()->findChild<DeckCard*>(QStringLiteral("welcome-sign-in"));
    ASSERT_NE(signInCard, nullptr);
    // The signal is emitted directly, so this step does not depend on where the card is laid out.
    emit signInCard->tapped();
    auto* login = qobject_cast<LoginScreen*>(window.navigator()->currentWidget());
    ASSERT_NE(login, nullptr);
    login->addressField()->setText(panel.base());
    // The spaces around the address are deliberate: the second request is expected to carry it
    // without them.
    login->loginField()->setText(QStringLiteral(" sam@example.tv "));
    login->passwordField()->setText(QStringLiteral("pass word"));
    auto* submit = login->findChild<QPushButton*>(QStringLiteral("login-submit"));
    submit->click();
    ASSERT_TRUE(pumpUntil([&] { return !login->busy(); }));
    // The first request held no code, so the page now shows the panel's own message and asks for
    // one, and the session still has no token.
    EXPECT_TRUE(login->showsTwoFactor());
    EXPECT_EQ(login->error(), QStringLiteral("Enter the code from your authenticator."));
    EXPECT_EQ(submit->text(), QStringLiteral("Verify && sign in"));  // "&" written, not a shortcut
    EXPECT_FALSE(f.session.token());

    login->codeField()->setText(QStringLiteral(" 123456 "));
    submit->click();
    // Signed in; no PIN and never offered: the PIN set-up takes the sign-in page's place.
    ASSERT_TRUE(pumpUntil([&] { return qobject_cast<LockSetupScreen*>(window.navigator()->currentWidget()) != nullptr; }));
    // Exactly two requests: one without the code, one with it. The check must stop the test on
    // failure, because the next line indexes the second request.
    ASSERT_EQ(panel.requests().size(), 2);
    const QJsonObject second = QJsonDocument::fromJson(panel.requests()[1].body).object();
    EXPECT_EQ(second.value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
    EXPECT_EQ(second.value(QStringLiteral("login")).toString(), QStringLiteral("sam@example.tv"));
    EXPECT_EQ(f.session.token(), QStringLiteral("tok-1"));
    auto* setup = qobject_cast<LockSetupScreen*>(window.navigator()->currentWidget());
    // isVisibleTo asks whether the button would show whenever the page does, so the result does
    // not hang on the window's own state.
    EXPECT_FALSE(setup->backButton()->isVisibleTo(setup));
    setup->findChild<QPushButton*>(QStringLiteral("lock-skip"))->click();
    // Depth 1 means that only the root page is left. Skipping records that the PIN was offered
    // without setting one, so prompted() is true while hasPin() stays false.
    ASSERT_TRUE(pumpUntil([&] { return window.navigator()->depth() == 1 && f.lock.prompted(); }));
    EXPECT_FALSE(f.lock.hasPin());
    ASSERT_EQ(window.root()->route(), RootRoute::studio);

    // From the studio's title: the picker, and the second channel.
    pages::openChannelPicker(f.services, window.root());
    auto* picker = qobject_cast<ChannelPickerScreen*>(window.navigator()->currentWidget());
    ASSERT_NE(picker, nullptr);
    // The tile's object name ends in the channel's id, here 22.
    auto* tile = picker->findChild<DeckCard*>(QStringLiteral("channel-tile-22"));
    ASSERT_NE(tile, nullptr);
    emit tile->tapped();
    ASSERT_TRUE(pumpUntil([&] { return window.navigator()->depth() == 1; }));
    EXPECT_EQ(window.root()->route(), RootRoute::studio);
    const std::optional<Channel> chosen = f.session.selected();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, 22);
    EXPECT_EQ(chosen->target.streamKey, QStringLiteral("stream-key-22"));
    EXPECT_TRUE(chosen->target.isComplete());
    // The choice is also written to the state store, as text: "22", not a number.
    EXPECT_EQ(f.state->entries.value(QStringLiteral("selected_channel")), QStringLiteral("22"));
}

}  // namespace
