/*
 * Tests the phone pairing page, first the functions that make its texts, then the page itself
 * against a real server. The page tests build a studio, a manual clock and a server, put a
 * RemoteCameraScreen on top and let test phones connect over loopback. Creating the screen is what
 * starts the server, so its port and pairing code are read only afterwards. Time moves only
 * through clock.advance, while network events need the event loop, which is why some checks wait
 * and others follow at once.
 */
#include "screens/sources_scenes/remote_camera_screen.h"

#include "screens/sources_scenes/pairing_screen_model.h"
#include "services/remote_camera/remote_camera_server.h"
#include "support/manual_clock.h"
#include "support/qt_test_app.h"
#include "app/services/remote_camera/raw_peer.h"
#include "app/services/remote_camera/remote_camera_fixture.h"
#include "ui/kit/clamped_label.h"
#include "ui/kit/pill.h"
#include "ui/text/strings.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTextLayout>

namespace {

// A studio, a manual clock and a server for it on a free loopback port, not started yet.
struct PageRig {
    // The server takes pointers to the fixture's parts and to the clock, so it must stay the last
    // member: it is then built after them and destroyed before them.
    StudioFixture fixture;
    ManualClock clock;
    // Port 0 lets the system choose a free port, so tests can run side by side; server.port()
    // tells which one it was.
    RemoteCameraServer server{fixture.link.get(), fixture.studio.get(),
                              RemoteCameraServer::Options{0, {QHostAddress(QHostAddress::LocalHost)}, &clock}};
};

TEST(PairingScreenModel, MinutesLeftFollowTheTable) {
    // The rows fit whole seconds first, then minutes rounded up, held between 0 and 99. 541000 ms
    // is 541 s, just over nine minutes, so 10; 540999 ms is cut to 540 s, so 9. 999 ms is cut to 0
    // s and gives 0, a negative rest gives 0 too, and 5941000 ms would round up to 100 but stays
    // at 99.
    const std::vector<std::pair<qint64, int>> cases = {
        {600000, 10}, {599900, 10}, {541000, 10}, {540999, 9}, {61000, 2}, {60999, 1}, {59000, 1},
        {1000, 1},    {999, 0},     {500, 0},     {0, 0},      {-1500, 0}, {6000000, 99}, {5941000, 99},
    };
    for (const auto& [ms, minutes] : cases) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(pairing_screen::minutesLeft(ms), minutes);
    }
}

TEST(PairingScreenModel, CodeAndValidityLines) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    EXPECT_EQ(pairing_screen::validityText(QString("ABC234"), now.addMSecs(599900), now), "Valid for 10 more min");
    // Half a second before the end the code still counts as valid, with 0 minutes; "Expired" in
    // the next check comes from having no code.
    EXPECT_EQ(pairing_screen::validityText(QString("ABC234"), now.addMSecs(500), now), "Valid for 0 more min");
    EXPECT_EQ(pairing_screen::validityText(std::nullopt, now, now), "Expired");
    EXPECT_EQ(pairing_screen::codeText(QString("ABC234")), "ABC234");
    // The dashes are as many as the characters of a code, six.
    EXPECT_EQ(pairing_screen::codeText(std::nullopt), QString::fromUtf8("——————"));
    EXPECT_EQ(pairing_screen::addressRow("192.168.1.20"), "192.168.1.20 : 8787");
}

TEST(PairingScreenModel, DeviceStatusLinesFollowTheTable) {
    const QDateTime at(QDate(2026, 3, 1), QTime(12, 0));
    struct Case {
        bool connected;
        std::optional<QDateTime> lastFrame;
        int frames;
        const char* status;
        const char* pill;
    };
    // The connection decides first: the second row has had 12 frames and still reads
    // "Disconnected". Only a connected device goes on to tell waiting from a frame count.
    const std::vector<Case> cases = {
        {false, std::nullopt, 0, "Disconnected", "OFFLINE"},
        {false, at, 12, "Disconnected", "OFFLINE"},
        {true, std::nullopt, 0, "Connected — waiting for video…", "LIVE"},
        {true, at, 1, "Connected — 1 frames", "LIVE"},
        {true, at, 250, "Connected — 250 frames", "LIVE"},
    };
    for (const Case& c : cases) {
        RemoteCameraDevice d{"id", "Phone", c.lastFrame, c.frames, c.connected};
        EXPECT_EQ(pairing_screen::deviceStatus(d), QString::fromUtf8(c.status));
        EXPECT_EQ(pairing_screen::devicePill(d), c.pill);
    }
}

TEST(PairingScreenModel, WhatStopsPairingIsNamed) {
    const QString paused = QString::fromUtf8("Too many wrong codes — devices that sent one must wait a minute.");
    const QString limit = QString::fromUtf8("Too many phone cameras — remove one in Sources to pair another.");
    EXPECT_EQ(pairing_screen::pairingNotice(false, false), std::nullopt);
    EXPECT_EQ(pairing_screen::pairingNotice(true, false), paused);
    EXPECT_EQ(pairing_screen::pairingNotice(false, true), limit);
    // With both reasons at once the pause is named. The page test below relies on this when wrong
    // codes arrive while there is no room for another camera.
    EXPECT_EQ(pairing_screen::pairingNotice(true, true), paused);
    // Both texts must have a French entry: a lookup that hands back the English text fails here.
    EXPECT_NE(strings::lookup(paused, "fr"), paused);
    EXPECT_NE(strings::lookup(limit, "fr"), limit);
}

TEST(RemoteCameraScreen, ShowsDeviceNamesAsTheyAreAndWhatStopsPairing) {
    StudioFixture fixture;
    ManualClock clock;
    RemoteCameraServer::Options options;
    options.port = 0;
    options.address = QHostAddress(QHostAddress::LocalHost);
    options.clock = &clock;
    // Room for a single new camera, so the first phone fills it and the second one runs into the
    // limit.
    options.maxNewSources = 1;
    RemoteCameraServer server(fixture.link.get(), fixture.studio.get(), options);
    RemoteCameraScreen screen(&server, &clock);
    auto* notice = screen.findChild<QLabel*>("pairing-notice");
    ASSERT_TRUE(notice);
    // Nothing stops pairing yet; the notice has to be hidden here for its later appearance to
    // prove anything.
    EXPECT_TRUE(notice->isHidden());

    // Markup in a name is shown as the characters it is made of.
    const QString markup = QStringLiteral("<b>Bold</b> <img src=x> &amp;");
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server.port(), *server.pairingCode(), markup));
    auto* name = screen.findChild<QLabel*>("device-name");
    EXPECT_EQ(name->text(), markup);
    // The text alone would not show the difference, since a label keeps its source text either
    // way; the plain format is what stops the tags from being rendered.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    // A second name finds no room for its source.
    TestPhone second;
    ASSERT_TRUE(second.open(server.port()));
    second.hello(*server.pairingCode(), "Other");
    // The answer shows that the server has dealt with the request, so the notice can be checked
    // without a further wait.
    ASSERT_TRUE(second.waitAnswer());
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QString::fromUtf8("Too many phone cameras — remove one in Sources to pair another."));
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);

    // Wrong codes from many addresses pause pairing, and the page says so until the minute is up.
    for (int i = 0; i < WrongCodeLimiter::kAttemptsOverall; ++i) {
        RawPeer guesser;
        ASSERT_TRUE(guesser.open(server.port(), QHostAddress(QStringLiteral("127.0.8.%1").arg(i + 1))));
        guesser.hello(QStringLiteral("WRONG%1").arg(i));
        ASSERT_TRUE(guesser.waitAnswer());
    }
    // The camera limit still holds, but the pause takes its place in the notice.
    EXPECT_EQ(notice->text(), QString::fromUtf8("Too many wrong codes — devices that sent one must wait a minute."));
    clock.advance(WrongCodeLimiter::kPauseSeconds * 1000);
    // The pause is over and the limit shows again, because the first phone's source still takes up
    // the only room.
    EXPECT_EQ(notice->text(), QString::fromUtf8("Too many phone cameras — remove one in Sources to pair another."));
    fixture.studio->removeSource(fixture.sourcesOfType(SourceType::remoteCamera)[0]);
    // Moving the clock a second lets the page's timer refresh the notice now that the source is
    // gone.
    clock.advance(1000);
    EXPECT_TRUE(notice->isHidden());
}

// Where each character of `text` is drawn in `font`, left to right: a text reads in its stored
// order when every character stands to the right of the one before.
bool readsInStoredOrder(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Far wider than any name used here, so the text stays on one line and the x positions can be
    // compared.
    line.setLineWidth(100000);
    layout.endLayout();
    for (int i = 1; i < text.size(); ++i)
        if (line.cursorToX(i) <= line.cursorToX(i - 1)) return false;
    // A text of no or one character passes, as there is nothing to compare. The test is strict: a
    // character without width, which leaves the cursor where it was, fails just like one drawn
    // backwards.
    return true;
}

// A name behind a right-to-left override ("photo" + RLO + "gnp.exe" reads "photoexe.png" where
// the override is obeyed) shows in the order it was stored; a long name is cut with "…" inside
// its card.
TEST(RemoteCameraScreen, DeviceNamesReadInTheirStoredOrderAndAreCutWithAnEllipsis) {
    PageRig rig;
    RemoteCameraScreen screen(&rig.server, &rig.clock);
    // A narrow page, so that the long name below has to be cut.
    screen.resize(420, 700);
    screen.show();
    const QString overridden = QStringLiteral("Vestry photo\u202Egnp.exe");
    TestPhone phone;
    ASSERT_TRUE(phone.pair(rig.server.port(), *rig.server.pairingCode(), overridden));
    // Pending layout work has to run before texts and widths are looked at.
    drainEvents();
    auto* name = screen.findChild<QLabel*>("device-name");
    ASSERT_TRUE(name);
    // The override character is taken out of the name, and the letters around it keep their
    // places.
    EXPECT_EQ(name->text(), QStringLiteral("Vestry photognp.exe"));
    EXPECT_TRUE(readsInStoredOrder(name->text(), name->font()));
    ASSERT_EQ(rig.fixture.sourcesOfType(SourceType::remoteCamera).size(), 1);
    // The studio source gets the same cleaned name as the card.
    EXPECT_EQ(rig.fixture.sourcesOfType(SourceType::remoteCamera)[0]->name(), QStringLiteral("Vestry photognp.exe"));

    // The opening words take 18 characters, so left(100) keeps 82 of the W's. Wide letters make
    // sure that the name does not fit its card.
    const QString longName = (QStringLiteral("Choir loft tablet ") + QString(100, QLatin1Char('W'))).left(100);
    TestPhone tablet;
    ASSERT_TRUE(tablet.pair(rig.server.port(), *rig.server.pairingCode(), longName));
    drainEvents();
    ui::ClampedLabel* cut = nullptr;
    // Two cards are listed by now, so the label is picked by its text. That the whole name is
    // found also shows that only the painted line is cut, not the stored text.
    for (QLabel* label : screen.findChildren<QLabel*>("device-name"))
        if (label->text() == longName) cut = dynamic_cast<ui::ClampedLabel*>(label);
    // Null when no card holds the full name, or when its label is not a ClampedLabel.
    ASSERT_TRUE(cut);
    const QStringList painted = cut->shownLines(cut->contentsRect().width());
    ASSERT_EQ(painted.size(), 1);
    EXPECT_TRUE(painted[0].endsWith(QChar(0x2026))) << painted[0].toStdString();
    // The line with its ellipsis must fit inside the label, and the label's right edge, in page
    // coordinates, inside the page.
    EXPECT_LE(cut->fontMetrics().horizontalAdvance(painted[0]), cut->contentsRect().width());
    EXPECT_LE(cut->mapTo(&screen, QPoint(cut->width(), 0)).x(), screen.width());
}

TEST(RemoteCameraScreen, ShowsTheFailureUntilTryAgainFindsThePortFree) {
    StudioFixture fixture;
    ManualClock clock;
    auto blocker = std::make_unique<QTcpServer>();
    // The blocker takes a free port and keeps it. The server is then given that same port, so its
    // start fails when the page opens.
    ASSERT_TRUE(blocker->listen(QHostAddress::LocalHost, 0));
    RemoteCameraServer server(fixture.link.get(), fixture.studio.get(),
                              {blocker->serverPort(), {QHostAddress(QHostAddress::LocalHost)}, &clock});
    RemoteCameraScreen screen(&server, &clock);
    auto* failure = screen.findChild<QWidget*>("pairing-failure");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isHidden());
    EXPECT_FALSE(screen.findChild<QLabel*>("pairing-failure-detail")->text().isEmpty());
    // The code card gives way to the failure, as there is no server a code could be used with.
    EXPECT_TRUE(screen.findChild<QWidget*>("pairing-card")->isHidden());

    // Destroying the blocker frees the port, which has to happen before the click tries it again.
    blocker.reset();
    screen.findChild<QPushButton*>("pairing-try-again")->click();
    EXPECT_TRUE(failure->isHidden());
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-code")->text(), *server.pairingCode());
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-validity")->text(), "Valid for 10 more min");
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-no-devices")->text(), "Nothing paired yet.");

    // The computer's private addresses with the port, or the warning in the danger colour.
    const QFuture<QStringList> listing = RemoteCameraServer::localAddresses();
    // The test asks for the addresses itself, to know what this computer should show. The page has
    // its own request running, hence the second wait below.
    ASSERT_TRUE(waitUntil([&] { return listing.isFinished(); }));
    QStringList rows;
    for (const QString& a : listing.result()) rows.append(a + " : " + QString::number(server.port()));
    auto* addresses = screen.findChild<QLabel*>("pairing-addresses");
    EXPECT_TRUE(waitUntil([&] {
        return addresses->text() == (rows.isEmpty() ? pairing_screen::noAddressText() : rows.join('\n'));
    }));
    // Which tone is expected depends on the machine: one without a private address must show the
    // warning.
    EXPECT_EQ(addresses->property("tone").toString(), rows.isEmpty() ? "danger" : "");

    // The page's own timer moves the minutes and finally shows the code as expired.
    clock.advance(541 * 1000);
    // 541 of the 600 seconds are gone; the 59 left round up to one minute.
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-validity")->text(), "Valid for 1 more min");
    clock.advance(59 * 1000);
    // 541 and 59 seconds make the full ten minutes, so the code has just run out.
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-validity")->text(), "Expired");
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-code")->text(), QString::fromUtf8("——————"));
    // Colours by meaning: accent for a valid code, faint for the dashes, danger for a failure.
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-code")->property("tone"), "faint");
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-failure-title")->property("tone"), "danger");
    // The phone below pairs with *server.pairingCode(), so the expired code must be replaced
    // first.
    screen.findChild<QPushButton*>("pairing-new-code")->click();
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-code")->text(), *server.pairingCode());
    EXPECT_EQ(screen.findChild<QLabel*>("pairing-code")->property("tone"), "accent");

    // A paired phone appears at once.
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server.port(), *server.pairingCode(), "Tablet"));
    EXPECT_EQ(screen.findChild<QLabel*>("device-name")->text(), "Tablet");
    EXPECT_EQ(screen.findChild<QLabel*>("device-status")->text(), QString::fromUtf8("Connected — waiting for video…"));
    EXPECT_EQ(screen.findChild<Pill*>("device-pill")->text(), "LIVE");
    EXPECT_EQ(screen.findChild<QLabel*>("device-status")->property("tone"), "ok");
    EXPECT_EQ(screen.findChild<QLabel*>("device-icon")->property("connected"), true);

    // Gone devices stay listed; pairing again adds a second card.
    phone.socket.close();
    // The closed socket is noticed only while events run, so this change has to be waited for.
    // With a single card listed, findChild can only mean this device.
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<Pill*>("device-pill")->text() == "OFFLINE"; }));
    EXPECT_EQ(screen.findChild<QLabel*>("device-status")->text(), "Disconnected");
    EXPECT_EQ(screen.findChild<QLabel*>("device-status")->property("tone"), "muted");
    EXPECT_EQ(screen.findChild<QLabel*>("device-icon")->property("connected"), false);
    TestPhone again;
    ASSERT_TRUE(again.pair(server.port(), *server.pairingCode(), "Tablet"));
    // The name is the same, yet the new pairing gets its own record and does not revive the old
    // card.
    EXPECT_EQ(screen.findChildren<QLabel*>("device-name").size(), 2);
}

TEST(RemoteCameraScreen, TheAddressRowsCarryThePortTheServerListensOn) {
    PageRig rig;
    RemoteCameraServer& server = rig.server;
    ManualClock& clock = rig.clock;
    // The page takes its addresses from this function instead of the computer, so the expected
    // rows are the same on any machine.
    RemoteCameraScreen screen(&server, &clock, nullptr, [] {
        return QtFuture::makeReadyFuture(QStringList{"192.168.1.20", "10.0.0.7"});
    });
    ASSERT_TRUE(server.isListening());
    // On the default port a page that always printed that number would pass too.
    ASSERT_NE(server.port(), RemoteCameraServer::kDefaultPort);
    const QString port = QString::number(server.port());
    auto* addresses = screen.findChild<QLabel*>("pairing-addresses");
    EXPECT_TRUE(waitUntil([&] { return addresses->text() == "192.168.1.20 : " + port + "\n10.0.0.7 : " + port; }))
        << addresses->text().toStdString();
}

TEST(RemoteCameraScreen, PairingUpdatesTheCardsItChangesAndKeepsTheOthers) {
    PageRig rig;
    RemoteCameraServer& server = rig.server;
    ManualClock& clock = rig.clock;
    RemoteCameraScreen screen(&server, &clock);
    const auto cardOf = [&](int index) -> QWidget* {
        // Cards are found through the device id in their object name, so an index means the place
        // in the server's list, not on the page.
        return screen.findChild<QWidget*>("pairing-device-" + server.devices().value(index).deviceId);
    };
    TestPhone kitchen, tablet;
    ASSERT_TRUE(kitchen.pair(server.port(), *server.pairingCode(), "Kitchen"));
    ASSERT_TRUE(tablet.pair(server.port(), *server.pairingCode(), "Tablet"));
    // A QPointer turns null when its widget is deleted. A card that was rebuilt is therefore
    // noticed, even if the new one landed at the same address.
    const QPointer<QWidget> kitchenCard = cardOf(0);
    const QPointer<QWidget> tabletCard = cardOf(1);
    ASSERT_TRUE(kitchenCard && tabletCard);
    // Held apart from the card, to show that the label inside is updated in place too.
    const QPointer<QLabel> tabletStatus = tabletCard->findChild<QLabel*>("device-status");

    // The tablet pairs again on its connection: its old record goes offline, a new one follows.
    tablet.hello(*server.pairingCode(), "Tablet");
    // The second answer on this connection; the first one came with the pairing above.
    ASSERT_TRUE(tablet.waitAnswer(2));
    // Kitchen, the tablet's old record and its new one.
    ASSERT_EQ(server.devices().size(), 3);
    EXPECT_EQ(cardOf(0), kitchenCard.data());
    EXPECT_EQ(cardOf(1), tabletCard.data());
    ASSERT_TRUE(tabletStatus);
    EXPECT_EQ(tabletStatus->text(), "Disconnected");
    ASSERT_TRUE(cardOf(2));
    EXPECT_EQ(cardOf(2)->findChild<QLabel*>("device-status")->text(), QString::fromUtf8("Connected — waiting for video…"));
    // The cards stand in pairing order.
    auto* list = screen.findChild<QWidget*>("pairing-devices");
    QList<QWidget*> shown;
    // The layout is walked because findChildren would not prove the order on the page. Items that
    // are not device cards are passed over by their name.
    for (int i = 0; i < list->layout()->count(); ++i)
        if (QWidget* w = list->layout()->itemAt(i)->widget(); w && w->objectName().startsWith("pairing-device-"))
            shown.append(w);
    EXPECT_EQ(shown, (QList<QWidget*>{cardOf(0), cardOf(1), cardOf(2)}));

    // The kitchen phone leaving changes its own card only.
    kitchen.socket.close();
    // The kitchen card must survive this wait, as the lambda reads its label through the guarded
    // pointer.
    ASSERT_TRUE(waitUntil([&] { return kitchenCard->findChild<QLabel*>("device-status")->text() == "Disconnected"; }));
    EXPECT_EQ(cardOf(0), kitchenCard.data());
    EXPECT_EQ(cardOf(1), tabletCard.data());
}

TEST(RemoteCameraScreen, ClosingThePageStopsItsRefreshButNotTheServer) {
    PageRig rig;
    RemoteCameraServer& server = rig.server;
    ManualClock& clock = rig.clock;
    {
        RemoteCameraScreen screen(&server, &clock);
        EXPECT_TRUE(server.isListening());
        // One timer on the clock while the page is open; its end with the block below shows that
        // it belonged to the page.
        EXPECT_EQ(clock.activeTimers(), 1);
    }
    EXPECT_EQ(clock.activeTimers(), 0);
    // The server belongs to the rig and outlives the page that started it, so a phone can still
    // pair with nobody looking.
    EXPECT_TRUE(server.isListening());
    TestPhone phone;
    EXPECT_TRUE(phone.pair(server.port(), *server.pairingCode()));
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is created before the tests run and lives until they are
    // done.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
