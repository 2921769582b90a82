// A TCP server that closes every connection from a peer outside the phone-camera link's
// ranges (private_address.h) as it is accepted, before a single byte of it is read.
#pragma once

#include <QTcpServer>
#include <atomic>

class PeerFilteredServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    // Connections closed unread because of their peer.
    int refused() const { return refused_.load(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::atomic<int> refused_{0};
};
