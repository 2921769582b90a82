/*
 * Writes a downloaded file under an exclusive lock, checks its Ed25519 signature and readies it to
 * be run. InstallerFile keeps one descriptor from create to close, and append, verify and the mode
 * change work through it rather than through the path. verify, moveTo and prepareToRun refuse once
 * the file is closed, so they have to come before close or discard. removeUnheldFiles tries the
 * same lock on leftover files, which is how it tells abandoned ones from those still being
 * written. The functions that return an optional text give nothing on success.
 */
#include "services/account/installer_file.h"

#include "services/files/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace installer_file {

std::optional<QString> preparePrivateFolder(const QString& folder) {
    // cleanPath drops a trailing slash. With one, lstat below would follow a link instead of
    // looking at the link itself.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(folder));
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath())) return QStringLiteral("could not create %1").arg(info.absolutePath());
    // A name that already exists is no error yet: the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemErrorText(QStringLiteral("could not create ") + folder, errno);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return systemErrorText(QStringLiteral("could not inspect ") + folder, errno);
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
    // Checked before the mode, because another owner could open the folder again after it was
    // tightened.
    if (st.st_uid != ::geteuid()) return QStringLiteral("%1 belongs to another user").arg(folder);
    // 0077 covers every group and other permission: 0755 leaves 0055 and is tightened, 0700 leaves
    // 0 and stays as it is.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return systemErrorText(QStringLiteral("could not make private ") + folder, errno);
    return std::nullopt;
}

std::optional<QString> verifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey) {
    // The lengths are checked first because the OpenSSL calls below are told to read exactly 32
    // and 64 bytes from these buffers.
    if (publicKey.size() != 32) return QStringLiteral("no valid update signing key is configured");
    if (signature.size() != 64) return QStringLiteral("the signature is not an Ed25519 signature");
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    if (!key) return QStringLiteral("the update signing key is not usable");
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
    // call. Only a result of 1 means success; OpenSSL reports errors with other values, negative
    // ones among them, so a plain truth test would accept a failure.
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                                        reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    if (!valid) return QStringLiteral("the download does not carry a valid signature of this project");
    return std::nullopt;
}

QStringList removeUnheldFiles(const QString& folder, const QString& suffix) {
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!name.endsWith(suffix)) continue;
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        // O_NOFOLLOW refuses a link put there after the listing, and O_NONBLOCK keeps the open
        // from hanging on a pipe. flock belongs to this one open, so it also conflicts with a
        // download held by the same process.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // Held by a download running now; otherwise the lock keeps a new one from starting on it
        // until it is gone. Only the very file that was locked is removed.
        const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                            ::lstat(native.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
                            opened.st_ino == named.st_ino;
        // Unlinked before the descriptor is closed, since closing it gives up the lock.
        if (unheld && ::unlink(native.constData()) == 0) removed << path;
        ::close(fd);
    }
    return removed;
}

}  // namespace installer_file

std::unique_ptr<InstallerFile> InstallerFile::create(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    const QString inUse = QStringLiteral("%1 is being written by another download running now").arg(path);
    // A file already there is replaced only when no download holds it: its lock is taken (and
    // kept until the new file holds its own) before it is removed.
    int old = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A negative descriptor is let through: there may be no file, or a link that O_NOFOLLOW
    // refused, which the unlink below removes without touching its target.
    if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? inUse : systemErrorText(QStringLiteral("could not lock ") + path, errno);
        ::close(old);
        return nullptr;
    }
    const auto fail = [&](const QString& text) {
        *error = text;
        if (old >= 0) ::close(old);
        return nullptr;
    };
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return fail(systemErrorText(QStringLiteral("could not replace ") + path, errno));
    // O_EXCL makes this fail if another download created the file since the unlink. That case is
    // reported as in use.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno == EEXIST ? inUse : systemErrorText(QStringLiteral("could not create ") + path, errno));
    // Without its lock the file could be taken for an abandoned one and removed while written.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read at once, because the calls that follow may change errno.
        const bool held = errno == EWOULDBLOCK;
        const QString why = held ? inUse : systemErrorText(QStringLiteral("could not lock ") + path, errno);
        // A file nobody holds is this one's own to remove; a held one is left to its holder.
        struct stat opened {};
        struct stat named {};
        // Comparing device and inode shows whether the path still names the file created above. If
        // it was replaced meanwhile, the newcomer is left alone.
        if (!held && ::fstat(fd, &opened) == 0 && ::lstat(native.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlink(native.constData());
        ::close(fd);
        return fail(why);
    }
    if (old >= 0) ::close(old);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<InstallerFile>(new InstallerFile(path, fd));
}

// Closes without deleting: a file that was not discarded stays on disk, unlocked, where
// removeUnheldFiles can collect it.
InstallerFile::~InstallerFile() { close(); }

// write may take only part of the bytes, so the loop goes on with the rest. If 6 of 10 bytes are
// written and the next write fails, size_ has grown by 6, in step with the disk.
bool InstallerFile::append(const QByteArray& bytes, QString* error) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = systemErrorText(QStringLiteral("could not write ") + path_, errno);
            return false;
        }
        data += n;
        left -= n;
        size_ += n;
    }
    return true;
}

std::optional<QString> InstallerFile::verify(const QByteArray& signature, const QByteArray& publicKey) const {
    if (fd_ < 0) return QStringLiteral("the download is closed");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return systemErrorText(QStringLiteral("could not inspect ") + path_, errno);
    // An empty file is refused here, as mmap cannot map zero bytes. A size other than what append
    // counted means something else changed the file.
    if (st.st_size <= 0 || st.st_size != size_) return QStringLiteral("the download changed on disk");
    void* mapped = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped == MAP_FAILED) return systemErrorText(QStringLiteral("could not read ") + path_, errno);
    // fromRawData does not copy, so this array must not be used after the munmap below.
    const QByteArray data = QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(st.st_size));
    std::optional<QString> failure = installer_file::verifyEd25519(data, signature, publicKey);
    ::munmap(mapped, size_t(st.st_size));
    return failure;
}

// Renaming keeps the same inode, so the descriptor and its lock stay good. path_ changes only on
// success, and later error texts, checks and discard then use the new name.
std::optional<QString> InstallerFile::moveTo(const QString& path) {
    if (fd_ < 0) return QStringLiteral("the download is closed");
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(path).constData()) != 0)
        return systemErrorText(QStringLiteral("could not rename ") + path_, errno);
    path_ = path;
    return std::nullopt;
}

// On Linux a file that is open for writing cannot be executed, so the caller has to close this one
// before starting it.
std::optional<QString> InstallerFile::prepareToRun() {
    if (fd_ < 0) return QStringLiteral("the download is closed");
    if (::fsync(fd_) != 0) return systemErrorText(QStringLiteral("could not save ") + path_, errno);
    if (::fchmod(fd_, 0700) != 0) return systemErrorText(QStringLiteral("could not make executable ") + path_, errno);
    struct stat opened {};
    struct stat named {};
    // lstat does not follow links, so a link at the path, even one to this very file, fails the
    // comparison.
    if (::fstat(fd_, &opened) != 0 || ::lstat(QFile::encodeName(path_).constData(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !S_ISREG(named.st_mode))
        return QStringLiteral("the verified download is no longer at %1").arg(path_);
    return std::nullopt;
}

void InstallerFile::discard() {
    close();
    ::unlink(QFile::encodeName(path_).constData());
}

// Setting -1 makes a second call harmless, as when the destructor runs after discard, and keeps a
// reused descriptor number from being closed by mistake.
void InstallerFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
