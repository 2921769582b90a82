// Panel addresses: the default panel service, the address of an endpoint of its app API, and the
// rule that keeps the password and the bearer token off unencrypted connections.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace panel_address {

// The panel service used when no address is stored or typed.
inline constexpr const char* kDefault = "https://panel.corvane.com";

// `base` without any trailing "/", then "/api/app/" and `path`.
QString endpointText(const QString& base, const QString& path);

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString& host);

// Why requests to `url` must not be sent: an address other than https://, except plain http://
// to this computer (for local testing). Nothing when the address may be used.
std::optional<QString> insecureReason(const QUrl& url);

}  // namespace panel_address
