/*
 * Takes a typed address apart from left to right: scheme, path, port, host. Each step shortens the
 * text the next one sees, and the first that fails returns a translated message. A SenderHost from
 * here therefore holds a host that passed isHost and a port from 1 to 65535, ready for cameraUrl.
 * Nothing is looked up or connected to.
 */
#include "services/remote_camera/sender_address.h"

#include "ui/text/strings.h"

#include <QRegularExpression>

namespace remote_camera {

namespace {

// Has to equal RemoteCameraServer::kDefaultPort, which is declared separately: an address typed
// without a port gets this one.
constexpr int kDefaultPort = 8787;

// The text is translated with "{word}" still in it and the typed word goes in afterwards, so the
// lookup key stays constant.
SenderAddressError withWord(const char* english, const QString& word) {
    return SenderAddressError{t(english).replace(QStringLiteral("{word}"), word)};
}

// A dotted IPv4 address, or a host name of letters, digits, dots and hyphens.
bool isHost(const QString& host) {
    // Digits and dots alone must form a full IPv4 address. Without this branch "192.168.1" would
    // pass the host name pattern below.
    static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
    if (dotted.match(host).hasMatch()) {
        const QStringList parts = host.split('.');
        if (parts.size() != 4) return false;
        for (const QString& part : parts) {
            bool ok = false;
            const int n = part.toInt(&ok);
            // toInt fails on the empty part in "1..2.3"; the size test refuses "0001", whose value
            // alone would pass.
            if (!ok || part.size() > 3 || n < 0 || n > 255) return false;
        }
        return true;
    }
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?"
                                                         "(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*\\.?$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

}  // namespace

std::variant<SenderHost, SenderAddressError> senderHost(const QString& typed) {
    QString rest = typed.trimmed();
    // Tested before the general "://" search, which would also match and give the less specific
    // text.
    if (rest.startsWith(QLatin1String("wss://"), Qt::CaseInsensitive))
        return SenderAddressError{t("Secure addresses (wss://) are not supported. Type the address shown on the "
                                    "computer, for example 192.168.1.20 : 8787.")};
    if (rest.startsWith(QLatin1String("ws://"), Qt::CaseInsensitive)) {
        rest = rest.mid(5);
    } else if (const qsizetype scheme = rest.indexOf(QLatin1String("://")); scheme >= 0) {
        return withWord("“{word}” addresses are not supported. Type only the computer's address shown there, "
                        "for example 192.168.1.20 : 8787.",
                        rest.left(scheme) + QStringLiteral("://"));
    }
    if (const qsizetype slash = rest.indexOf('/'); slash >= 0) rest.truncate(slash);
    rest = rest.trimmed();
    if (rest.isEmpty()) return SenderAddressError{t("Enter the address and code shown on the computer.")};

    QString host = rest;
    int port = kDefaultPort;
    if (const qsizetype colon = rest.indexOf(':'); colon >= 0) {
        host = rest.left(colon).trimmed();
        const QString portText = rest.mid(colon + 1).trimmed();
        if (!portText.isEmpty()) {
            // At most five digits, so toInt cannot overflow; signs and letters give 0, which the
            // range test refuses. "70000" matches the pattern and fails on the range.
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
            const int n = digits.match(portText).hasMatch() ? portText.toInt() : 0;
            if (n < 1 || n > 65535) return withWord("The port “{word}” is not a number from 1 to 65535.", portText);
            port = n;
        }
    }
    if (host.isEmpty()) return SenderAddressError{t("Enter the address and code shown on the computer.")};
    if (!isHost(host))
        return withWord("“{word}” is not a computer address. Type it as the computer shows it, for example "
                        "192.168.1.20 : 8787.",
                        host);
    return SenderHost{QStringLiteral("%1:%2").arg(host).arg(port)};
}

QString cameraUrl(const SenderHost& host) { return QStringLiteral("ws://%1/camera").arg(host.hostAndPort); }

}  // namespace remote_camera
