#include "screens/media/remote_camera_sender_screen.h"

#include "screens/media/sender_screen_model.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "app/services/remote_camera/remote_camera_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

TEST(SenderScreenModel, StatesDecideTheView) {
    struct Case {
        SendState state;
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
        EXPECT_EQ(sender_screen::connectButtonText(c.state), QString::fromUtf8(c.button));
        EXPECT_EQ(sender_screen::connectButtonEnabled(c.state), c.enabled);
    }
    EXPECT_EQ(sender_screen::sentText(1), "1 frames sent");
}

TEST(RemoteCameraSenderScreen, TheFormConnectsAndLeavingRemovesTheFeed) {
    StudioFixture fixture;
    const auto feeds = [&] {
        int n = 0;
        for (const SourcePtr& s : fixture.studio->sources()) n += s->name() == RemoteCameraSender::feedName();
        return n;
    };
    {
        RemoteCameraSenderScreen screen(fixture.link.get(), fixture.studio.get());
        EXPECT_EQ(screen.findChild<QLineEdit*>("sender-name")->text(), "Phone");
        auto* connectButton = screen.findChild<QPushButton*>("sender-connect");
        connectButton->click();
        EXPECT_EQ(screen.findChild<QLabel*>("sender-message")->text(), RemoteCameraSender::fieldsText());

        screen.findChild<QLineEdit*>("sender-address")->setText("127.0.0.1:9");
        screen.findChild<QLineEdit*>("sender-code")->setText("ABCDEF");
        connectButton->click();
        EXPECT_EQ(connectButton->text(), QString::fromUtf8("Connecting…"));
        EXPECT_FALSE(connectButton->isEnabled());
        EXPECT_EQ(feeds(), 1);
    }
    EXPECT_EQ(feeds(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
