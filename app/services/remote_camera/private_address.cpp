#include "services/remote_camera/private_address.h"

#include <QNetworkInterface>
#include <QtConcurrent/QtConcurrentRun>

namespace remote_camera {

bool isPrivateIpv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    return (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) || (v4 >> 16) == ((192u << 8) | 168u);
}

QList<QHostAddress> privateIpv4Addresses() {
    QList<QHostAddress> found;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (isPrivateIpv4(ip) && !found.contains(ip)) found.append(ip);
        }
    }
    return found;
}

QList<QHostAddress> listenAddresses() {
    QList<QHostAddress> all{QHostAddress(QHostAddress::LocalHost)};
    all.append(privateIpv4Addresses());
    return all;
}

QFuture<QStringList> localAddresses() {
    return QtConcurrent::run([] {
        QStringList texts;
        for (const QHostAddress& a : privateIpv4Addresses()) texts.append(a.toString());
        return texts;
    });
}

}  // namespace remote_camera
