// The downloaded update on disk: a file created afresh in a folder only the user can enter, opened
// without following links, written, checked against the project's signing key through the same
// open file, and made executable for the user alone. What is started afterwards is checked to be
// that very file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace installer_file {

// Creates `folder` (and its parents) when missing and makes sure it is a real folder of this user
// that nobody else may enter (mode 0700; tightened when it is the user's own). An error text when
// it cannot be made private.
std::optional<QString> preparePrivateFolder(const QString& folder);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `data` by `publicKey` (32 raw
// bytes). An error text when it is not or cannot be checked.
std::optional<QString> verifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// Removes the files in `folder` whose names end with `suffix` and that no `InstallerFile` holds
// open now, in this process or another. Links and anything but plain files are left alone. The
// paths removed.
QStringList removeUnheldFiles(const QString& folder, const QString& suffix);

}  // namespace installer_file

// While it is open, the file is held (an exclusive lock on it), so that a sweep of unfinished
// downloads leaves it alone.
class InstallerFile {
public:
    // Removes whatever is at `path` (a link is removed, not followed) and creates a new file there,
    // readable and writable by the user alone, held from the start. A file there that another
    // download holds is left alone. Nothing and an error text when that fails, the file's lock
    // could not be taken among them.
    static std::unique_ptr<InstallerFile> create(const QString& path, QString* error);
    ~InstallerFile();

    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    const QString& path() const { return path_; }
    qint64 size() const { return size_; }

    // Appends `bytes`; false with an error text when the disk refuses them.
    bool append(const QByteArray& bytes, QString* error);
    // Checks the written content, read back through the open file, against the key.
    std::optional<QString> verify(const QByteArray& signature, const QByteArray& publicKey) const;
    // Gives the file its final name (whatever was there is replaced; a link is replaced, not
    // followed). An error text when the file cannot be renamed.
    std::optional<QString> moveTo(const QString& path);
    // Mode 0700 on the open file, then confirms that the path still names this file.
    std::optional<QString> prepareToRun();
    // Closes and deletes the file (a failure to delete is ignored).
    void discard();
    // Closes the file and keeps it.
    void close();

private:
    InstallerFile(QString path, int fd) : path_(std::move(path)), fd_(fd) {}

    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};
