// The account pages while a broadcast runs, over a real engine on the recording stand-in of the
// core: the broadcast state is set as the going-live concern would set it.
#include "app/services/engine/engine_fixture.h"
#include "screens/account/channel_picker_screen.h"
#include "screens/account/destinations_screen.h"
#include "ui/kit/pill.h"
#include "ui/kit/switch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Entries for a session that starts signed in: two channels serialised as one compact JSON array,
// with 11 selected. The tests below rely on this order, so channels()[0] is 11 and channels()[1]
// is 12.
QMap<QString, QString> signedIn() {
    QJsonArray channels;
    for (qint64 id : {11, 12}) {
        Channel c;
        c.id = id;
        c.name = QStringLiteral("Channel %1").arg(id);
        c.slug = QStringLiteral("c%1").arg(id);
        c.target = {QStringLiteral("rtmps://ingest.example.tv/live"), QStringLiteral("key-%1").arg(id)};
        channels.append(c.toJson());
    }
    return {{QStringLiteral("token"), QStringLiteral("t")},
            {QStringLiteral("channels"), QString::fromUtf8(QJsonDocument(channels).toJson(QJsonDocument::Compact))},
            {QStringLiteral("selected_channel"), QStringLiteral("11")}};
}

// The services hold plain pointers into the fixture, so an OnAir has to be declared before any
// screen built on it: locals are destroyed in reverse order, and the screen then goes first.
struct OnAir {
    OnAir() {
        services.session = f.session.get();
        services.engine = f.engine.get();
        services.studio = f.studio.get();
    }
    // Writes the state straight into the engine's context and then notifies. Whatever else a test
    // wants seen in the same notification has to be in the context before this call. The live
    // channel is the selected one in every state except idle, which clears it.
    void setBroadcast(BroadcastState state, bool recording = false) {
        BroadcastStatus& b = f.engine->context().broadcast;
        b.state = state;
        b.recording = recording;
        b.liveChannel = state == BroadcastState::idle ? std::nullopt : f.session->selected();
        f.engine->notify();
    }
    EngineFixture f{nullptr, signedIn()};
    AppServices services;
};

TEST(ChannelPickerOnAir, OnlyTheChannelOnAirCanBeTappedAndSignOutWaitsForTheEnd) {
    OnAir air;
    ChannelPickerScreen picker(air.services, true);
    air.setBroadcast(BroadcastState::reconnecting);
    EXPECT_FALSE(picker.findChild<QPushButton*>(QStringLiteral("channel-sign-out"))->isEnabled());
    picker.tap(air.f.session->channels()[1]);  // refused with a notice
    drainEvents();
    EXPECT_EQ(air.f.session->selected()->id, 11);
    picker.tap(air.f.session->channels()[0]);  // the channel on air selects itself again
    drainEvents();
    EXPECT_EQ(air.f.session->selected()->id, 11);

    // Idle with recording on leaves no live channel, so sign-out and the tap on channel 12 work
    // again: it is the broadcast that holds them back, not the recording.
    air.setBroadcast(BroadcastState::idle, true);  // recording alone
    EXPECT_TRUE(picker.findChild<QPushButton*>(QStringLiteral("channel-sign-out"))->isEnabled());
    picker.tap(air.f.session->channels()[1]);
    drainEvents();
    EXPECT_EQ(air.f.session->selected()->id, 12);
}

TEST(DestinationsOnAir, StatusPillsDisabledSwitchesAndTheNextBroadcastNote) {
    OnAir air;
    const DestinationPtr yt = air.f.studio->addDestination(QStringLiteral("YouTube"), QStringLiteral("youtube"),
                                                          {QStringLiteral("rtmp://a.example/live2"), QStringLiteral("k")});
    DestinationsScreen page(air.services);
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("destinations-on-air-note")), nullptr);
    EXPECT_TRUE(page.findChild<Switch*>(QStringLiteral("destination-enabled"))->isEnabled());

    DestinationStatus status;
    status.id = yt->id;
    status.state = QStringLiteral("reconnecting");
    // Set before setBroadcast, which sends the notification. The status carries the id of the
    // destination added above, and its lower-case "reconnecting" is shown on the pill as
    // "RECONNECTING".
    air.f.engine->context().broadcast.statuses = {status};
    air.setBroadcast(BroadcastState::live);
    auto* pill = page.findChild<Pill*>(QStringLiteral("destination-status"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), QStringLiteral("RECONNECTING"));
    EXPECT_FALSE(page.findChild<Switch*>(QStringLiteral("destination-enabled"))->isEnabled());
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("destinations-on-air-note")), nullptr);
    // Editing stays possible while on air.
    destinations::DialogValues edit = destinations::initialValues(yt.get());
    edit.name = QStringLiteral("Main YouTube");
    // Hands the page the answer a dialog would give, without opening one. The edit lands in the
    // same object that yt points to, so the new name can be read from it directly.
    page.apply(yt, DestinationDialog::Answer::save, edit);
    EXPECT_EQ(yt->name, QStringLiteral("Main YouTube"));
}

}  // namespace
