#include "services/remote_camera/sender_address.h"

namespace remote_camera {

std::variant<SenderHost, SenderAddressError> senderHost(const QString& typed) {
    QString rest = typed.trimmed();
    if (rest.startsWith(QLatin1String("wss://"), Qt::CaseInsensitive))
        return SenderAddressError{QStringLiteral(
            "Secure addresses (wss://) are not supported. Type the address shown on the computer, "
            "for example 192.168.1.20:8787.")};
    if (rest.startsWith(QLatin1String("ws://"), Qt::CaseInsensitive)) {
        rest = rest.mid(5);
    } else if (const qsizetype scheme = rest.indexOf(QLatin1String("://")); scheme >= 0) {
        return SenderAddressError{QStringLiteral("“%1://” addresses are not supported. Type only the computer's "
                                                 "address shown there, for example 192.168.1.20:8787.")
                                      .arg(rest.left(scheme))};
    }
    if (const qsizetype slash = rest.indexOf('/'); slash >= 0) rest.truncate(slash);
    if (rest.isEmpty()) return SenderAddressError{QStringLiteral("Enter the address and code shown on the computer.")};
    if (!rest.contains(':')) rest += QStringLiteral(":8787");
    return SenderHost{rest};
}

QString cameraUrl(const SenderHost& host) { return QStringLiteral("ws://%1/camera").arg(host.hostAndPort); }

}  // namespace remote_camera
