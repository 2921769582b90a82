/*
 * Checks each accepted descriptor's peer address before a QTcpSocket exists for it. Refused ones
 * are closed and counted; the others join the pending connections as usual.
 */
#include "services/remote_camera/peer_filtered_server.h"

#include "services/remote_camera/private_address.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

void PeerFilteredServer::incomingConnection(qintptr descriptor) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = int(descriptor);
    // A peer whose address cannot be read is refused and counted like one outside the ranges.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !remote_camera::isAllowedPeer(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)))) {
        ::close(fd);
        ++refused_;
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(fd);
        return;
    }
    addPendingConnection(socket);
}
