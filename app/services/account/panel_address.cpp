/*
 * Builds the panel's endpoint addresses and decides whether an address may be used: https for any
 * host, plain http only for this machine.
 */
#include "services/account/panel_address.h"

#include <QHostAddress>

namespace panel_address {

QString endpointText(const QString& base, const QString& path) {
    QString trimmed = base;
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return trimmed + QStringLiteral("/api/app/") + path;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> insecureReason(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) return std::nullopt;
    if (scheme == QStringLiteral("http") && isLoopbackHost(url.host())) return std::nullopt;
    if (scheme == QStringLiteral("http"))
        return QStringLiteral("The panel address must start with https:// so that your sign-in stays private.");
    // Reached for any other scheme, and for an address typed without one.
    return QStringLiteral("Request failed: the panel address must be a full https:// address.");
}

}  // namespace panel_address
