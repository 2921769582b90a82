/*
 * Checks the sender screen in two layers: the plain functions that turn a send state into a view
 * and a button, then the real widgets driven by typing and clicks. The widget tests give the
 * screen the link and studio of a StudioFixture and reach its controls by object name, so those
 * names are part of what is tested. The last test also runs a RemoteCameraServer on a second
 * fixture in the same process, and the frames travel between the two over loopback. Closing the
 * screen and pressing Stop must both take the feed's source out of the studio again.
 */
#include "screens/media/remote_camera_sender_screen.h"

#include "screens/media/sender_screen_model.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "app/services/remote_camera/remote_camera_fixture.h"

#include "services/engine/native_core.h"
#include "services/remote_camera/remote_camera_server.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace {

TEST(SenderScreenModel, StatesDecideTheView) {
    struct Case {
        SendState state;
        // Streaming is not enough for the sending view: the fourth row streams without a slot and
        // expects the form.
        bool hasSlot;
        bool sendingView;
        const char* button;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {SendState::idle, false, false, "Connect", true},
        {SendState::connecting, true, false, "Connecting…", false},
        {SendState::streaming, true, true, "Connect", true},
        {SendState::streaming, false, false, "Connect", true},
        {SendState::error, false, false, "Connect", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        EXPECT_EQ(sender_screen::showsSendingView(c.state, c.hasSlot), c.sendingView);
        // The expected texts are UTF-8 bytes, since "Connecting…" holds a character outside ASCII.
        EXPECT_EQ(sender_screen::connectButtonText(c.state), QString::fromUtf8(c.button));
        EXPECT_EQ(sender_screen::connectButtonEnabled(c.state), c.enabled);
    }
    EXPECT_EQ(sender_screen::sentText(1), "1 frames sent");
}

TEST(RemoteCameraSenderScreen, TheFormConnectsAndLeavingRemovesTheFeed) {
    StudioFixture fixture;
    // Counts afresh at each call, so it can be asked while the screen lives and again once it is
    // gone.
    const auto feeds = [&] {
        int n = 0;
        for (const SourcePtr& s : fixture.studio->sources()) n += s->name() == RemoteCameraSender::feedName();
        return n;
    };
    {
        // The inner braces destroy the screen before the last count, while the fixture's studio
        // lives on to be counted.
        RemoteCameraSenderScreen screen(fixture.link.get(), fixture.studio.get());
        EXPECT_EQ(screen.findChild<QLineEdit*>("sender-name")->text(), "Phone");
        auto* connectButton = screen.findChild<QPushButton*>("sender-connect");
        // With address and code still empty, the click shows a message about the fields.
        connectButton->click();
        EXPECT_EQ(screen.findChild<QLabel*>("sender-message")->text(), RemoteCameraSender::fieldsText());

        screen.findChild<QLineEdit*>("sender-address")->setText("127.0.0.1:9");
        screen.findChild<QLineEdit*>("sender-code")->setText("ABCDEF");
        // No events are pumped between this click and the checks, so they see the state the click
        // itself sets, before any answer from the address.
        connectButton->click();
        EXPECT_EQ(connectButton->text(), QString::fromUtf8("Connecting…"));
        EXPECT_FALSE(connectButton->isEnabled());
        // The feed is in the studio from the moment of connecting, before a frame is sent.
        EXPECT_EQ(feeds(), 1);
    }
    EXPECT_EQ(feeds(), 0);
}

TEST(RemoteCameraSenderScreen, SendingShowsTheFeedAndCountAndStopReturnsToTheForm) {
    StudioFixture computer;
    // Port 0 lets the system pick a free port, so the address typed below is built from
    // server.port().
    RemoteCameraServer server(computer.link.get(), computer.studio.get(),
                              RemoteCameraServer::Options{0, {QHostAddress(QHostAddress::LocalHost)}, nullptr});
    server.start();
    ASSERT_TRUE(server.isListening());
    StudioFixture phone;

    // Declared after the fixture it uses, so it is destroyed first.
    RemoteCameraSenderScreen screen(phone.link.get(), phone.studio.get());
    screen.resize(480, 720);
    // The isVisible() check at the end holds only if the screen itself is shown.
    screen.show();
    auto* pages = screen.findChild<QStackedWidget*>();
    ASSERT_TRUE(pages);
    screen.findChild<QLineEdit*>("sender-address")->setText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    screen.findChild<QLineEdit*>("sender-code")->setText(*server.pairingCode());
    screen.findChild<QPushButton*>("sender-connect")->click();
    ASSERT_TRUE(waitUntil([&] { return screen.sender()->state() == SendState::streaming; }, 10000))
        << screen.sender()->message().value_or("").toStdString();

    // Streaming: the sending view with the feed's monitor, the count and Stop.
    ASSERT_TRUE(screen.findChild<QWidget*>("sender-monitor"));
    EXPECT_EQ(pages->currentWidget()->objectName(), "sender-sending");
    const std::optional<int> feed = phone.link->slotOf(screen.sender()->feedSource()->id);
    ASSERT_TRUE(feed);
    // Four bytes a pixel, 921,600 in all. With the same value in each byte, the order of the
    // channels cannot matter.
    const QByteArray grey(640 * 360 * 4, char(0x80));
    ASSERT_TRUE(NativeCore::hollin().sourcePushRgba(*feed, grey, 640, 360));
    // The monitor shows the feed's own slot, as sent.
    auto* monitor = screen.findChild<MonitorView*>("sender-monitor");
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->params().kind, 2);
    EXPECT_EQ(monitor->params().slot, *feed);
    EXPECT_EQ(monitor->params().fps, 20);
    EXPECT_EQ(monitor->params().maxWidth, 640);
    EXPECT_EQ(monitor->params().label, "SENDING");
    EXPECT_FALSE(monitor->params().guides);
    EXPECT_EQ(monitor->params().borderColor, theme::deck().live);
    // Passes on a grab that succeeds or on an image already held; the pixel checks below need one.
    ASSERT_TRUE(waitUntil([&] { return monitor->grabOnce() || !monitor->image().isNull(); }, 5000));
    const QColor centre = monitor->image().pixelColor(monitor->image().rect().center());
    // 0x80 is 128, so 125 to 131 passes.
    EXPECT_NEAR(centre.red(), 0x80, 3);
    EXPECT_NEAR(centre.blue(), 0x80, 3);
    auto* sent = screen.findChild<QLabel*>("sender-sent");
    EXPECT_TRUE(waitUntil([&] { return screen.sender()->sent() >= 3; }, 10000));
    // The count is read again because it may be past 3 when the wait ends.
    EXPECT_EQ(sent->text(), QStringLiteral("%1 frames sent").arg(screen.sender()->sent()));

    // Stop: back to the form, the feed gone, nothing left to show for the monitor.
    screen.findChild<QPushButton*>("sender-stop")->click();
    // Nothing is waited for after the click: Stop has to take effect at once.
    EXPECT_EQ(screen.sender()->state(), SendState::idle);
    EXPECT_EQ(pages->currentWidget()->objectName(), "sender-form");
    EXPECT_TRUE(screen.findChild<QPushButton*>("sender-connect")->isVisible());
    // findChild also finds hidden widgets, so the monitor must be destroyed, not just out of
    // sight.
    EXPECT_FALSE(screen.findChild<QWidget*>("sender-monitor"));
    for (const SourcePtr& s : phone.studio->sources()) EXPECT_NE(s->name(), RemoteCameraSender::feedName());
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is made, and it keeps a reference to
    // argc, which lives until main returns.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
