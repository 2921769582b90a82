// One peer of the phone-camera port, on the link's network thread: the HTTP request head, the
// WebSocket handshake and frames, the pairing message parsed there, and pictures decoded on a
// worker pool. Nothing a peer sends reaches the UI thread before it has been bounded and parsed.
//
// Before pairing a peer gets little: one first message of at most 4 KiB (a longer one closes
// the connection unread), one hello at a time in flight, and 16 KiB read ahead and of answers
// to its pings left unsent (256 KiB and 64 KiB once paired). After pairing, picture messages
// may be larger; their bytes count against the link's picture budget and one picture at most
// waits behind the one being decoded (a newer one replaces it). Unmasked client frames, and
// frames the standard forbids, close the connection.
#pragma once

#include "services/remote_camera/picture_budget.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/websocket_frame.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTcpSocket;
class QThreadPool;

namespace remote_camera {

// A decoded picture with the share of the picture budget its pixels hold until dropped. The
// share comes first so that it outlives the pixels: the budget is given back only once the
// memory is.
struct ArrivedPicture {
    BudgetShare share;
    DecodedFrame frame;
};

struct ConnectionLimits {
    // To pair from the moment of connecting, counted on the link's clock (camera_link_network.h).
    int helloTimeoutMs = 10000;
    int unpairedMessageBytes = 4 * 1024;  // any message before pairing, and every text
    qint64 pictureMessageBytes = 32 * 1024 * 1024;
};

}  // namespace remote_camera

Q_DECLARE_METATYPE(remote_camera::ArrivedPicture)

class CameraConnection : public QObject {
    Q_OBJECT
public:
    using MirrorQuery = std::function<bool(const QString& deviceId)>;

    // Takes the socket over. Pictures decode on `pool`, within `budget`.
    CameraConnection(QTcpSocket* socket, const remote_camera::ConnectionLimits& limits, PictureBudget& budget,
                     QThreadPool& pool, MirrorQuery mirror, QObject* parent = nullptr);
    ~CameraConnection() override;

    QString peerAddress() const;
    bool isPaired() const { return !deviceId_.isEmpty(); }
    // A hello of this connection waits for its answer.
    bool isAwaitingAnswer() const { return awaitingAnswer_; }
    // The peer has asked for the camera: its request was a WebSocket upgrade at "/camera".
    bool hasAskedForCamera() const { return askedForCamera_; }
    // Reads at once what the peer has sent that has not been read yet (in the system's buffer, or
    // in the socket's own waiting for the event loop), as its arrival would: a hello waiting
    // there is then one sent. False when nothing was waiting.
    bool readArrived();
    QString deviceId() const { return deviceId_; }

    // The answer to the hello in flight: paired to `deviceId` with the "ok" message `answer`, or
    // refused with the "error" message `answer` and closed.
    void pair(const QString& deviceId, const QString& answer);
    void refuse(const QString& answer);
    // Ends the connection at once.
    void abort();

signals:
    // A well-formed hello: "code" and "name" as text (missing or null as empty).
    void helloArrived(const QString& code, const QString& name);
    void pictureDecoded(const QString& deviceId, const remote_camera::ArrivedPicture& picture);
    // A picture that will not be shown: undecodable, replaced while waiting, or over the budget.
    void pictureDropped(const QString& deviceId);
    // Once, when the connection has ended for whatever reason.
    void ended();

private:
    enum class Stage { request, open, closing, ended };

    void onReadable();
    bool readRequest();
    bool readFrames();
    bool startFrame(const remote_camera::FrameHeader& header);
    void readPayload();
    void finishFrame();
    void onMessage();
    void onText(const QByteArray& text);
    void onPicture(QByteArray message, BudgetShare share);
    void decodeNext();
    void onDecoded();
    void sendFrame(const QByteArray& frame);
    void closeWith(quint16 status);
    void end();

    QTcpSocket* socket_;
    remote_camera::ConnectionLimits limits_;
    PictureBudget& budget_;
    QThreadPool& pool_;
    MirrorQuery mirror_;
    Stage stage_ = Stage::request;
    QString deviceId_;
    bool awaitingAnswer_ = false;
    bool askedForCamera_ = false;

    // The frame being read.
    bool inFrame_ = false;
    remote_camera::FrameHeader frame_;
    quint64 frameRead_ = 0;
    QByteArray control_;
    // The data message being put together.
    bool inMessage_ = false;
    quint8 messageOpcode_ = 0;
    QByteArray message_;
    quint64 messageBytes_ = 0;
    bool discarding_ = false;
    bool overBudget_ = false;
    BudgetShare messageShare_;

    // Pictures: one decoding, one waiting.
    struct Waiting {
        QString deviceId;
        BudgetShare share;  // outlives the message
        QByteArray message;
    };
    std::optional<Waiting> waiting_;
    QString decodingFor_;
    bool decoding_ = false;
    QFutureWatcher<std::optional<remote_camera::ArrivedPicture>> watcher_;
};
