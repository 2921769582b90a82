// Which addresses the phone-camera link listens on and shows: loopback and the private IPv4
// ranges (10/8, 172.16/12, 192.168/16), where a phone on the same Wi-Fi can be. A public
// address is never offered to the network.
#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QStringList>

namespace remote_camera {

bool isPrivateIpv4(const QHostAddress& address);

// The computer's private IPv4 addresses, in the order the system reports them.
QList<QHostAddress> privateIpv4Addresses();

// Where the server listens: 127.0.0.1, then every private IPv4 address of the computer.
QList<QHostAddress> listenAddresses();

// The private IPv4 addresses as dotted text, listed off the calling thread; an empty list when
// listing fails.
QFuture<QStringList> localAddresses();

}  // namespace remote_camera
