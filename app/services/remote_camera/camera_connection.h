// One phone's WebSocket on the studio side: its text messages in order, and its pictures
// decoded off the UI thread one after another, with a short bounded queue so that a phone
// sending faster than the studio can decode costs neither memory nor the UI's time.
#pragma once

#include "services/remote_camera/remote_camera_frame.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class QWebSocket;

class CameraConnection : public QObject {
    Q_OBJECT
public:
    // Pictures waiting behind the one being decoded, at most; a newer one beyond them is dropped.
    static constexpr int kMaxQueuedPictures = 2;

    // Takes the socket over.
    explicit CameraConnection(QWebSocket* socket, QObject* parent = nullptr);
    ~CameraConnection() override;

    QWebSocket* socket() const { return socket_; }
    // The peer's address as text (IPv4 without the IPv6 mapping).
    QString peerAddress() const;
    bool isOpen() const { return open_; }

    // The device this connection's pictures feed, empty until a pairing.
    QString deviceId() const { return deviceId_; }
    void setDeviceId(const QString& id) { deviceId_ = id; }

    // Whether pictures of the current device are flipped before they are handed on; read when
    // a picture starts decoding.
    void setMirrorQuery(std::function<bool(const QString& deviceId)> query) { mirrorQuery_ = std::move(query); }

    void sendText(const QString& text);
    void close();

signals:
    void textReceived(const QString& text);
    // A picture that decoded: its device (the one current when it arrived) and its pixels,
    // already flipped when mirroring was asked.
    void pictureDecoded(const QString& deviceId, const remote_camera::DecodedFrame& frame);
    // A picture that was dropped: undecodable, or no room in the queue.
    void pictureDropped(const QString& deviceId);
    void ended();

private:
    void onBinary(const QByteArray& message);
    void decodeNext();
    void onDecoded();

    QWebSocket* socket_;
    QString deviceId_;
    bool open_ = true;
    std::function<bool(const QString&)> mirrorQuery_;
    struct Queued {
        QString deviceId;
        QByteArray message;
    };
    std::deque<Queued> queue_;
    QString decodingFor_;
    QFutureWatcher<std::optional<remote_camera::DecodedFrame>> watcher_;
    bool decoding_ = false;
};
