/*
 * Matches addresses against one table of IPv4 ranges. rangeOf() does the lookup for both the peer
 * check and the choice of the computer's own addresses, so a change to kRanges alters who may
 * connect and, unless the range is marked loopback, which addresses are listed.
 */
#include "services/remote_camera/private_address.h"

#include "services/work/work_pools.h"

#include <QNetworkInterface>

#include <array>

namespace remote_camera {

namespace {

constexpr quint32 ipv4(quint32 a, quint32 b, quint32 c, quint32 d) { return a << 24 | b << 16 | c << 8 | d; }

constexpr std::array<Ipv4Range, 4> kRanges = {{
    {ipv4(127, 0, 0, 0), 8, true},
    {ipv4(10, 0, 0, 0), 8, false},
    {ipv4(172, 16, 0, 0), 12, false},
    {ipv4(192, 168, 0, 0), 16, false},
}};

// The range holding the address, none for anything but IPv4 (plain or mapped).
const Ipv4Range* rangeOf(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok) return nullptr;
    for (const Ipv4Range& r : kRanges) {
        const quint32 mask = ~quint32(0) << (32 - r.prefixBits);
        if ((v4 & mask) == r.base) return &r;
    }
    return nullptr;
}

}  // namespace

std::span<const Ipv4Range> peerRanges() { return kRanges; }

bool isAllowedPeer(const QHostAddress& address) { return rangeOf(address) != nullptr; }

bool isPrivateIpv4(const QHostAddress& address) {
    // rangeOf() would also take an IPv4-mapped IPv6 address; only plain IPv4 counts here.
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const Ipv4Range* range = rangeOf(address);
    return range && !range->loopback;
}

QList<QHostAddress> privateIpv4Addresses() {
    QList<QHostAddress> found;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // An address found on two interfaces is listed once, at its first place.
            if (isPrivateIpv4(ip) && !found.contains(ip)) found.append(ip);
        }
    }
    return found;
}

QFuture<QStringList> localAddresses() {
    return work::inBackground([] {
        QStringList texts;
        for (const QHostAddress& a : privateIpv4Addresses()) texts.append(a.toString());
        return texts;
    });
}

}  // namespace remote_camera
