// Which addresses the phone-camera link deals with. One table holds the ranges a phone on the
// same network can come from: loopback and the private IPv4 ranges (10/8, 172.16/12,
// 192.168/16). Peers outside it are closed before anything they send is read; the private
// ones (loopback left out) are the addresses shown to the operator.
#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <span>

namespace remote_camera {

struct Ipv4Range {
    quint32 base;
    int prefixBits;
    bool loopback;
};

// The ranges, in one table.
std::span<const Ipv4Range> peerRanges();

// Whether a peer may talk to the link at all: an IPv4 address (also written IPv4-mapped) in one
// of the ranges.
bool isAllowedPeer(const QHostAddress& address);

// A private (non-loopback) IPv4 address of the table.
bool isPrivateIpv4(const QHostAddress& address);

// The computer's private IPv4 addresses, in the order the system reports them.
QList<QHostAddress> privateIpv4Addresses();

// The private IPv4 addresses as dotted text, listed off the calling thread; an empty list when
// listing fails.
QFuture<QStringList> localAddresses();

}  // namespace remote_camera
