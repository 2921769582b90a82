// Start-up makes the phone-camera server without opening its port; the pairing page opens it,
// and it stays open after the page closes.
#include "screens/sources_scenes/remote_camera_screen.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/playout/bumper_library.h"
#include "services/playout/media_library.h"
#include "services/graphics/presenter/song_library.h"
#include "services/playout/playlist_library.h"
#include "services/remote_camera/remote_camera_server.h"
#include "services/store/history.h"
#include "services/store/preference_store.h"
#include "services/store/secure_store.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "support/memory_secure_backend.h"
#include "ui/shell/startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A real loopback connection tells whether the phone-camera port is open, before, during and after
// the life of the pairing page. The test points the preferences and the port at private values,
// loads the stores, then builds the engine and the services on top of them. Everything is driven
// from one thread, so each wait runs the Qt event loop instead of blocking it.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met in the last round of events counts even if the deadline
    // passed meanwhile.
    return done();
}

// Whether something accepts connections on the loopback port: true once connected, false once
// refused.
bool acceptsOn(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    bool refused = false;
    // Without this flag a closed port would only be noticed when the full ten seconds had run out.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { refused = true; });
    EXPECT_TRUE(waitUntil([&] { return refused || socket.state() == QAbstractSocket::ConnectedState; }));
    return socket.state() == QAbstractSocket::ConnectedState;
}

TEST(PhoneCameraStartUp, ThePortOpensWithThePairingPageAndNotBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PreferenceStore::usePath(dir.filePath(QStringLiteral("prefs.ini")));
    // A port nobody uses right now, in place of the product's 8787.
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The inner scope closes the probe again, so that
        // the server can bind the same number later.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        port = probe.serverPort();
    }
    // Set before the services are made; the port check on the open page shows that the server took
    // it.
    qputenv("FENNIX_PHONE_CAMERA_PORT", QByteArray::number(port));

    SecureStore secure(std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecureBackend::State>()));
    AppObjects objects;
    objects.settings = new AppSettings();
    objects.studio = new StudioLibrary(&secure);
    objects.playlists = new PlaylistLibrary();
    objects.history = new BroadcastHistory();
    objects.session = new Session(&secure);
    objects.lock = new AppLock(&secure);
    objects.bumpers = new BumperLibrary();
    objects.songs = new SongLibrary();
    objects.media = new MediaLibrary();
    // Each load finishes before the next one starts, and all of them before the engine is built on
    // these stores.
    for (const StoreLoad& load : storeLoads(objects)) {
        const QFuture<void> loading = load.start();
        ASSERT_TRUE(waitUntil([&] { return loading.isFinished(); }));
    }
    Engine engine(*objects.settings, *objects.studio, *objects.playlists, *objects.history, *objects.bumpers,
                  *objects.session, *objects.media);
    AppServices services = makeServices(objects, &engine);
    ASSERT_TRUE(services.remoteCamera);

    // The server's own answer and a real connection attempt are both checked, so a wrong flag
    // alone cannot pass.
    EXPECT_FALSE(services.remoteCamera->isListening());
    EXPECT_FALSE(acceptsOn(port));

    {
        // Constructing the page is enough to open the port; it is not shown.
        RemoteCameraScreen page(services.remoteCamera);
        EXPECT_TRUE(services.remoteCamera->isListening());
        EXPECT_EQ(services.remoteCamera->port(), port);
        EXPECT_TRUE(acceptsOn(port));
    }
    // Closing the page leaves it listening.
    EXPECT_TRUE(acceptsOn(port));
    // Deleted by hand while the engine, a local of this test, still exists.
    delete services.remoteCamera;
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is made before any test runs and outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
