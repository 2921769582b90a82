// The phone-camera link wired to the production engine (over the recording stand-in core):
// pairing makes a source the engine mirrors, pictures reach that source's native slot and keep
// it counted as running, and the sender's feed camera is started and stopped by the engine.
#include "remote_camera_fixture.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/playout/playlist_library.h"
#include "services/store/history.h"
#include "services/store/settings.h"
#include "services/work/work_pools.h"
#include "services/remote_camera/engine_camera_link.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "services/remote_camera/remote_camera_server.h"
#include "support/fake_engine_platform.h"
#include "support/manual_clock.h"
#include "support/recording_core.h"
#include "support/preference_folder.h"

#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

// One engine with every store it needs over the recording core, in a private preference file.
// (The engine draws text, so the program runs a QGuiApplication of its own.)
struct EngineRig {
    // Every store is loaded to the end before the engine is built on top of them. The preference
    // path is set first, so that the loads read the private file.
    EngineRig() {
        PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
        secure = std::make_unique<SecureStore>(
            std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
        studio = std::make_unique<StudioLibrary>(secure.get());
        session = std::make_unique<Session>(secure.get());
        platform = std::make_unique<FakeEnginePlatform>(dir.path());
        // Building the list starts all seven loads at once; the loop then waits for them one by
        // one. Each wait runs the event loop, and a load that takes over 5 s is recorded as a
        // failure without stopping the constructor.
        for (const QFuture<void>& loading : {settings.load(), studio->load(), playlists.load(), history.load(),
                                             bumpers.load(), media.load(), session->load()})
            EXPECT_TRUE(waitUntil([&] { return loading.isFinished(); }));
        engine = std::make_unique<Engine>(settings, *studio, playlists, history, bumpers, *session, media, clock,
                                          core, *platform, diagnostics);
    }
    // The engine's work on the thread pools (a device listing started by the poll) uses the core
    // and reports back to the engine: it ends while both still exist.
    ~EngineRig() {
        // The first wait lets pool work finish while the engine can still take its reports; the
        // second covers work still on the pools once the engine has gone, while the core, a
        // member, is still there.
        work::waitForIdle();
        engine.reset();
        work::waitForIdle();
    }
    bool start() {
        const QFuture<void> init = engine->init();
        return waitUntil([&] { return init.isFinished(); }, 10000);
    }
    // Lets the engine's mirroring of the studio complete.
    void settle() {
        // The event loop runs before the first check, so a change that is still queued can start
        // the mirroring; checking at once could find it idle too early. The name needs `::`
        // because this method hides the free function.
        QDeadlineTimer deadline(10000);
        do {
            ::settle(5);
            if (!engine->mirror().isSyncing()) break;
            QThread::msleep(2);
        } while (!deadline.hasExpired());
        EXPECT_FALSE(engine->mirror().isSyncing()) << "the mirroring did not finish";
        ::settle(5);
    }
    // Gives -1 when the engine has no slot for the source, so tests check for at least 0 before
    // using the number.
    int slot(const SourcePtr& source) const { return engine->slotOf(source->id).value_or(-1); }

    // Members are destroyed in reverse order: the folder outlives every store, and the secure
    // store outlives the studio and session that were given its raw pointer.
    PreferenceFolder dir;
    std::unique_ptr<SecureStore> secure;
    AppSettings settings;
    std::unique_ptr<StudioLibrary> studio;
    PlaylistLibrary playlists;
    BroadcastHistory history;
    BumperLibrary bumpers;
    MediaLibrary media;
    std::unique_ptr<Session> session;
    Diagnostics diagnostics;
    ManualClock clock;
    RecordingCore core;
    std::unique_ptr<FakeEnginePlatform> platform;
    std::unique_ptr<Engine> engine;
};

class RemoteCameraEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f_.start());
        // Port 0 lets the system pick a free port, read back through `port()`. The server shares
        // the rig's manual clock and recording core.
        server_ = std::make_unique<RemoteCameraServer>(
            &link_, f_.studio.get(),
            RemoteCameraServer::Options{0, {QHostAddress(QHostAddress::LocalHost)}, &f_.clock, &f_.core});
        server_->start();
        ASSERT_TRUE(server_->isListening());
    }

    SourcePtr phoneSource() const {
        for (const SourcePtr& s : f_.studio->sources())
            if (s->type == SourceType::remoteCamera) return s;
        return nullptr;
    }

    // The order matters here too: the server holds a pointer to the link, and the link is built on
    // the engine, so each goes before what it uses.
    EngineRig f_;
    EngineCameraLink link_{*f_.engine};
    std::unique_ptr<RemoteCameraServer> server_;
};

TEST_F(RemoteCameraEngineTest, PicturesReachTheEnginesSlotAndKeepTheSourceRunning) {
    TestPhone phone;
    ASSERT_TRUE(phone.pair(server_->port(), *server_->pairingCode(), "Pixel"));
    f_.settle();
    const SourcePtr source = phoneSource();
    ASSERT_TRUE(source);
    const int slot = f_.slot(source);
    ASSERT_GE(slot, 0);
    // Pairing alone does not make the source count as running; that takes a picture.
    EXPECT_FALSE(f_.engine->isSourceRunning(source));

    f_.core.clearCalls();
    int handled = 0;
    QObject::connect(server_.get(), &RemoteCameraServer::pictureHandled, [&] { ++handled; });
    phone.socket.sendBinaryMessage(remote_camera::encodeFrame(QByteArray(4 * 4 * 3, '\x11'), 4, 3, 3));
    ASSERT_TRUE(waitUntil([&] { return handled == 1; }));
    // 4 × 3 pixels at 4 bytes each make the 48 bytes.
    EXPECT_EQ(f_.core.calls().count(QStringLiteral("sourcePushRgba %1 48B 4 3").arg(slot)), 1);
    EXPECT_TRUE(f_.engine->isSourceRunning(source));
    // No further picture comes, and 5 s on the manual clock is enough for the source to stop
    // counting as running.
    f_.clock.advance(5000);
    EXPECT_FALSE(f_.engine->isSourceRunning(source));
}

TEST_F(RemoteCameraEngineTest, TheSenderStreamsThroughTheEngineAndStopsItsCamera) {
    RemoteCameraSender sender(&link_, f_.studio.get(), &f_.clock, &f_.core);
    sender.connectTo(QStringLiteral("127.0.0.1:%1").arg(server_->port()), *server_->pairingCode(), "Desk");
    ASSERT_TRUE(sender.feedSource());
    f_.settle();
    // The manual clock moves only when told to, so the camera's warm-up passes here and not by
    // waiting.
    f_.clock.advance(RemoteCameraSender::kCameraWarmupMs);
    // Waiting for any state other than connecting ends the wait early on a failure too, and the
    // next check then prints the sender's message.
    ASSERT_TRUE(waitUntil([&] { return sender.state() != SendState::connecting; }));
    ASSERT_EQ(sender.state(), SendState::streaming) << sender.message().value_or("").toStdString();
    const int feedSlot = f_.slot(sender.feedSource());
    EXPECT_EQ(f_.core.callsOf({QStringLiteral("cameraStart %1").arg(feedSlot)}).size(), 1);

    // The server makes the received source during pairing, after the first settle, so the engine
    // has to mirror again before that source has a slot.
    f_.settle();
    const SourcePtr received = phoneSource();
    ASSERT_TRUE(received);
    const int receivedSlot = f_.slot(received);
    ASSERT_GE(receivedSlot, 0);
    // One interval gives exactly one picture. The count is read with no event loop run in between,
    // so the sending happens within `advance`.
    f_.clock.advance(RemoteCameraSender::kFrameIntervalMs);
    EXPECT_EQ(sender.sent(), 1);
    ASSERT_TRUE(waitUntil([&] { return server_->devices().value(0).frames == 1; }));
    // 640 × 360 pixels at 4 bytes each make 921,600 bytes.
    EXPECT_EQ(f_.core.calls().count(QStringLiteral("sourcePushRgba %1 921600B 640 360").arg(receivedSlot)), 1);

    sender.close();
    EXPECT_GE(f_.core.calls().count(QStringLiteral("cameraStop %1").arg(feedSlot)), 1);
    // Closing also takes the feed source out of the studio, before the event loop runs again.
    for (const SourcePtr& s : f_.studio->sources()) EXPECT_NE(s->name(), RemoteCameraSender::feedName());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("fennix-test"));
    QCoreApplication::setApplicationName(QStringLiteral("fennix-remote-camera-engine-test"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
