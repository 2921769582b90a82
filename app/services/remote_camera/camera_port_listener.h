// The TCP side of the phone-camera port: one listening socket per allowed address, every
// request head read (not consumed) with a size and time limit, WebSocket upgrades at "/camera"
// handed on untouched, everything else answered 404 and closed.
#pragma once

#include "services/engine/clock.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

class CameraPortListener : public QObject {
    Q_OBJECT
public:
    // Requests whose head is still arriving, at most; further ones are dropped at once.
    static constexpr int kMaxWaitingRequests = 32;
    static constexpr int kRequestHeadTimeoutMs = 10000;

    explicit CameraPortListener(Clock& clock, QObject* parent = nullptr);
    ~CameraPortListener() override;

    // Binds `port` (0: any free port, the same one on every address when possible) on each
    // address. All or nothing: on a failure nothing stays bound and the failure's text comes back.
    std::optional<QString> listen(const QList<QHostAddress>& addresses, quint16 port);
    bool isListening() const { return !servers_.empty(); }
    quint16 port() const;

signals:
    // A complete upgrade request for "/camera"; the socket still holds it unread. The receiver
    // takes the socket over.
    void upgradeRequested(QTcpSocket* socket);

private:
    void accept(QTcpServer* server);
    void judge(QTcpSocket* socket);
    void answerNotFound(QTcpSocket* socket);
    void forget(QTcpSocket* socket);

    Clock& clock_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    struct Waiting {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<Timer> deadline;
    };
    std::vector<Waiting> waiting_;
};
