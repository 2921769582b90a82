// The operator's extra certificate authorities: what is taken from the folder and what is left
// out with a reason.
#include "services/streaming/trusted_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A self-signed authority made by openssl, as PEM or DER; empty when openssl failed.
QByteArray makeAuthority(const QString& dir, const QString& commonName, bool der) {
    // The common name is the stem of both file names, so two authorities made in one folder need
    // different names or the second would overwrite the first.
    const QString key = QDir(dir).filePath(commonName + QStringLiteral(".key"));
    const QString cert = QDir(dir).filePath(commonName + QStringLiteral(".out"));
    QProcess openssl;
    // The arguments go as a list and no shell splits them, so a name with spaces such as "Parish
    // Ingest CA" stays one subject.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   key, "-out", cert, "-days", "2", "-subj", "/CN=" + commonName, "-outform", der ? "DER" : "PEM"});
    // waitForFinished is also false when openssl could not be started, so the exit code is read
    // only from a process that ended.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return {};
    QFile file(cert);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// ASSERT_TRUE returns from this helper alone: the failure is recorded, but the calling test goes
// on. The file is closed on return, so its bytes can be read back at once.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(TrustedCertificates, AMissingOrEmptyFolderTrustsNothingExtra) {
    EXPECT_TRUE(trusted_certificates::load(QString()).anchors.isEmpty());
    EXPECT_TRUE(trusted_certificates::load(QStringLiteral("/nonexistent/fennix-certificates")).anchors.isEmpty());
    QTemporaryDir empty;
    const auto loaded = trusted_certificates::load(empty.path());
    EXPECT_TRUE(loaded.anchors.isEmpty());
    EXPECT_TRUE(loaded.problems.isEmpty());
}

TEST(TrustedCertificates, TakesPemAndDerAuthoritiesAndNamesWhatItLeftOut) {
    QTemporaryDir work;
    QTemporaryDir folder;
    ASSERT_TRUE(work.isValid() && folder.isValid());
    // The keys and the output of openssl stay in `work`, so `folder` holds just the entries
    // written below.
    const QByteArray pem = makeAuthority(work.path(), QStringLiteral("Parish Ingest CA"), false);
    const QByteArray der = makeAuthority(work.path(), QStringLiteral("Relay CA"), true);
    ASSERT_FALSE(pem.isEmpty());
    ASSERT_FALSE(der.isEmpty());

    // The letter prefixes fix the order by name, which is the order expected of the anchors and of
    // the problems.
    const QDir dir(folder.path());
    write(dir.filePath("a-ingest.pem"), pem);
    write(dir.filePath("b-relay.cer"), der);
    write(dir.filePath("c-notes.crt"), "not a certificate\n");
    // One byte past the limit: 1024 * 1024 + 1 is 1048577 bytes.
    write(dir.filePath("d-huge.pem"), QByteArray(1024 * 1024 + 1, 'A'));
    write(dir.filePath("readme.txt"), pem);  // not a certificate file name: ignored silently
    ASSERT_TRUE(dir.mkdir("e-folder.pem"));

    const auto loaded = trusted_certificates::load(folder.path());
    // Fatal, because the next checks index both anchors.
    ASSERT_EQ(loaded.anchors.size(), 2);
    EXPECT_EQ(loaded.anchors[0].subjectInfo(QSslCertificate::CommonName), QStringList{"Parish Ingest CA"});
    EXPECT_EQ(loaded.anchors[1].subjectInfo(QSslCertificate::CommonName), QStringList{"Relay CA"});
    EXPECT_EQ(loaded.problems,
              (QStringList{"c-notes.crt: no certificate in it", "d-huge.pem: larger than 1 MiB",
                           "e-folder.pem: not a regular file"}));
}

}  // namespace
