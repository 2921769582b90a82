// Certificate authorities the operator trusts for RTMPS besides the system's store: a private
// ingest or a relay on the local network often presents a certificate made by its own authority.
// Verification and the host name check stay on; only the set of anchors grows.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace trusted_certificates {

// The folder the operator puts such authorities in (PEM or DER files ending in .pem, .crt or
// .cer): "certificates" in the studio's data folder.
QString folder();

struct Loaded {
    QList<QSslCertificate> anchors;
    // One line per file that was not taken, with its reason, for the log.
    QStringList problems;
};

// Every certificate of the folder's files, read in name order. A missing folder gives nothing;
// files that are not regular files, larger than 1 MiB, unreadable, hold no certificate, or hold
// only expired certificates are left out and named in `problems`.
Loaded load(const QString& folder);

}  // namespace trusted_certificates
