// The phone-camera pages for the screenshot gallery. The pairing page gets a server of its own
// on a free loopback port (the studio's server and port 8787 stay untouched), with one phone
// that sends pictures and one that has gone; the sender page shows its form, empty and after a
// refused attempt.
#include "screens/gallery.h"
#include "screens/media/remote_camera_sender_screen.h"
#include "screens/sources_scenes/remote_camera_screen.h"
#include "services/engine/engine.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/remote_camera_sender.h"
#include "services/remote_camera/remote_camera_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocket>

QList<GalleryEntry> remoteCameraGallery();

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 3000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A phone on loopback that pairs as `name`, then sends `pictures` small pictures.
QWebSocket* pairPhone(RemoteCameraServer& server, const QString& name, int pictures, QObject* owner) {
    auto* phone = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, owner);
    const qsizetype before = server.devices().size();
    QObject::connect(phone, &QWebSocket::connected, phone, [phone, &server, name] {
        const QJsonObject hello{{"type", "hello"}, {"code", server.pairingCode().value_or(QString())}, {"name", name}};
        phone->sendTextMessage(QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    });
    phone->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/camera").arg(server.port())));
    if (!waitFor([&] { return server.devices().size() > before; })) return phone;
    const QByteArray grey(16 * 9 * 4, char(0x80));
    // One at a time, as a phone's pictures arrive: each is counted before the next goes.
    for (int i = 1; i <= pictures; ++i) {
        phone->sendBinaryMessage(remote_camera::encodeFrame(grey, 16, 9, 3));
        if (!waitFor([&] { return server.devices().constLast().frames >= i; })) break;
    }
    return phone;
}

RemoteCameraServer* galleryServer(quint16 port) {
    return new RemoteCameraServer(nullptr, nullptr, {port, {QHostAddress(QHostAddress::LocalHost)}});
}

}  // namespace

QList<GalleryEntry> remoteCameraGallery() {
    return {
        {QStringLiteral("remote-camera-pairing"),
         [](AppServices& s) -> QWidget* {
             RemoteCameraServer* server = galleryServer(0);
             auto* page = new RemoteCameraScreen(server, s.clock);
             server->setParent(page);
             pairPhone(*server, QStringLiteral("Kitchen phone"), 12, page);
             QWebSocket* gone = pairPhone(*server, QStringLiteral("Tablet"), 0, page);
             gone->close();
             waitFor([&] { return !server->devices().constLast().connected; });
             page->redraw();
             return page;
         }},
        {QStringLiteral("remote-camera-pairing-failure"),
         [](AppServices& s) -> QWidget* {
             // The port is held by another listener, as when a second studio already runs.
             auto* holder = new QTcpServer;
             holder->listen(QHostAddress::LocalHost, 0);
             RemoteCameraServer* server = galleryServer(holder->serverPort());
             auto* page = new RemoteCameraScreen(server, s.clock);
             server->setParent(page);
             holder->setParent(page);
             return page;
         }},
        {QStringLiteral("remote-camera-sender"),
         [](AppServices& s) -> QWidget* {
             return new RemoteCameraSenderScreen(s.cameraLink, s.studio, s.engine ? &s.engine->native() : nullptr);
         }},
        {QStringLiteral("remote-camera-sender-refused"),
         [](AppServices& s) -> QWidget* {
             auto* page = new RemoteCameraSenderScreen(s.cameraLink, s.studio, s.engine ? &s.engine->native() : nullptr);
             // Fields that cannot work are refused before anything starts.
             page->sender()->connectTo(QStringLiteral("192.168.1.20"), QStringLiteral("AB"), QStringLiteral("Phone"));
             return page;
         }},
    };
}
