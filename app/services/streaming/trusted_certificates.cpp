/*
 * Collects extra certificate authorities from a folder of certificate files. Each file passes a
 * chain of checks, and the first one it fails adds one line to the problems and moves on to the
 * next file, so a bad file does not stop the rest from loading. The folder is read afresh on every
 * call.
 */
#include "services/streaming/trusted_certificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace trusted_certificates {

namespace {

constexpr qint64 kLargestFile = 1024 * 1024;

QList<QSslCertificate> certificatesIn(const QByteArray& bytes) {
    QList<QSslCertificate> found = QSslCertificate::fromData(bytes, QSsl::Pem);
    // DER is tried only when the bytes hold no PEM certificate.
    if (found.isEmpty()) found = QSslCertificate::fromData(bytes, QSsl::Der);
    found.removeIf([](const QSslCertificate& c) { return c.isNull(); });
    return found;
}

}  // namespace

QString folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("certificates"));
}

Loaded load(const QString& folder) {
    Loaded out;
    if (folder.isEmpty()) return out;
    const QDir dir(folder);
    if (!dir.exists()) return out;
    // Directories, hidden and system entries are listed too, so that a folder named "x.pem" is
    // reported as a problem instead of being passed over silently.
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.pem"), QStringLiteral("*.crt"), QStringLiteral("*.cer")},
                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& info : files) {
        const QString name = info.fileName();
        if (!info.isFile()) {
            out.problems << QStringLiteral("%1: not a regular file").arg(name);
            continue;
        }
        if (info.size() > kLargestFile) {
            out.problems << QStringLiteral("%1: larger than 1 MiB").arg(name);
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            out.problems << QStringLiteral("%1: %2").arg(name, file.errorString());
            continue;
        }
        // The read is capped as well, since the file may have grown after its size was checked.
        const QList<QSslCertificate> found = certificatesIn(file.read(kLargestFile));
        if (found.isEmpty()) {
            out.problems << QStringLiteral("%1: no certificate in it").arg(name);
            continue;
        }
        int taken = 0;
        for (const QSslCertificate& certificate : found) {
            // Expiry is judged per certificate: a file with three, one of them expired, gives two
            // anchors and no problem line.
            if (certificate.expiryDate() < now) continue;
            out.anchors << certificate;
            ++taken;
        }
        if (taken == 0) out.problems << QStringLiteral("%1: expired").arg(name);
    }
    return out;
}

}  // namespace trusted_certificates
