#include "services/store/preference_store.h"

#include "services/store/file_replace.h"
#include "services/store/ini_text.h"
#include "services/store/save_failures.h"
#include "services/store/stored_data_backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QtDebug>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// A burst of changes (a whole settings page saved key by key) waits this long to go in one write.
constexpr std::chrono::milliseconds kCoalesce{50};

// The process-wide store. Not a static object: its writer must finish before Qt's own statics
// (QSettings' file cache among them) are destroyed, and those are made after this slot, when the
// first store opens its file. A handler registered once the first store is open runs before
// them at exit: it writes what is pending and stops the writer.
PreferenceStore*& storeSlot() {
    static PreferenceStore* store = nullptr;
    return store;
}

void closeStore() {
    delete storeSlot();
    storeSlot() = nullptr;
}

void placeStore(PreferenceStore* store) {
    static bool closesAtExit = false;
    closeStore();
    storeSlot() = store;
    if (!closesAtExit) {
        closesAtExit = true;
        std::atexit(closeStore);
    }
}

// The application's organisation and name, which name its native preference files.
QString organisationName() {
    const QString name = QCoreApplication::organizationName();
    return name.isEmpty() ? QStringLiteral("Fennix") : name;
}

QString applicationName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("fennix") : name;
}

// While writes fail, the writer tries again this often even without a new change.
constexpr std::chrono::seconds kRetry{5};

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// Makes `folder` and the folders above it that are missing; the system's error when one cannot be
// made (ENOTDIR when a part of the path is a file).
int makeFolders(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    for (qsizetype end = clean.indexOf(QLatin1Char('/'), 1);; end = clean.indexOf(QLatin1Char('/'), end + 1)) {
        const QByteArray part = nativePath(end < 0 ? clean : clean.left(end));
        struct stat st {};
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        } else if (errno != ENOENT) {
            return errno;
        } else if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (end < 0) return 0;
    }
}

// Why nothing can be written in `folder`, found without writing: its permissions and its disk's
// free space; 0 when neither tells.
int folderWriteError(const QString& folder) {
    const QByteArray path = nativePath(folder);
    if (::access(path.constData(), W_OK) != 0) return errno;
    struct statvfs disk {};
    if (::statvfs(path.constData(), &disk) == 0 && disk.f_bavail == 0) return ENOSPC;
    return 0;
}

// What the diagnostics log says of a failed write of `path`; never a system text for no error.
QString failureDetail(const QString& path, int error, const char* otherwise) {
    return QStringLiteral("%1 (%2)").arg(path, error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QLatin1String(otherwise));
}

// What the diagnostics log says of a write of `path` that failed because its folder `folder` could
// not be made: the folder named, not the file, whose own folder may well be there.
QString folderFailureDetail(const QString& path, const QString& folder, int error) {
    return QStringLiteral("%1 (its folder %2 could not be made: %3)")
        .arg(path, folder, QString::fromLocal8Bit(std::strerror(error)));
}

// Keys as the file keeps them: no empty sections ("a//b/" is "a/b").
QString normalizedKey(const QString& key) {
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QHash<QString, QVariant> everyValue(const QSettings& settings) {
    QHash<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

// The platform's own preference file for this application (on Linux an INI file under the
// user's configuration folder).
QString nativeFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, organisationName(), applicationName()).fileName();
}

// What the settings library reads after the user's own file, in its order: the organisation's
// file beside it, then the system-wide files of the application and of the organisation.
QHash<QString, QVariant> nativeFallbacks() {
    QHash<QString, QVariant> values =
        everyValue(QSettings(QSettings::NativeFormat, QSettings::SystemScope, organisationName(), applicationName()));
    QSettings organisation(QSettings::NativeFormat, QSettings::UserScope, organisationName());
    organisation.setFallbacksEnabled(false);
    values.insert(everyValue(organisation));
    return values;
}

// Where a write of `path` lands: the file its links lead to, whether it exists yet or not
// (settings kept with other dotfiles); `path` when it is no link; empty for a loop of links.
QString writtenFile(const QString& path) {
    QFileInfo file(path);
    for (int hops = 0; file.isSymLink(); ++hops) {
        if (hops == 40) return QString();
        file.setFile(file.symLinkTarget());
    }
    return file.filePath();
}
}  // namespace

PreferenceStore::PreferenceStore(QString iniPath, QHash<QString, QVariant> fallbacks)
    : fallbacks_(std::move(fallbacks)), filePath_(std::move(iniPath)) {
    // Under the file's lock, which every write holds while its temporary file exists.
    const QString lock = filePath_ + QStringLiteral(".lock");
    const QString written = writtenFile(filePath_);
    if (!written.isEmpty()) removeLeftoverReplacements(written, lock);
    if (written != filePath_) removeLeftoverReplacements(filePath_, lock);
    {
        const QSettings own(filePath_, QSettings::IniFormat);
        onDisk_ = everyValue(own);
        onDiskStamp_ = stampOf(filePath_);
        values_ = fallbacks_;
        values_.insert(onDisk_);
        // Once a copy holds the file as it is, the file is written again from what could be
        // read, so that the next start reads it whole and keeps no second copy.
        if (own.status() == QSettings::FormatError && !keepUnreadableFile(filePath_).isEmpty()) {
            pending_.remove(QString());  // every key, and with them what could not be read
            for (auto it = onDisk_.cbegin(); it != onDisk_.cend(); ++it) pending_.set(it.key(), it.value());
            changes_ = 1;
        }
    }
    writer_ = std::thread([this] { write(); });
}

PreferenceStore::~PreferenceStore() {
    {
        std::lock_guard lock(queueLock_);
        stopping_ = true;
    }
    queued_.notify_all();
    writer_.join();
}

PreferenceStore& PreferenceStore::instance() {
    if (!storeSlot()) placeStore(new PreferenceStore(nativeFile(), nativeFallbacks()));
    return *storeSlot();
}

void PreferenceStore::usePath(const QString& iniPath) {
    // The old store finishes its writes before the new one reads the file.
    closeStore();
    placeStore(new PreferenceStore(iniPath, {}));
}

void PreferenceStore::useNative() {
    closeStore();
    instance();
}

QVariant PreferenceStore::value(const QString& key) const {
    std::lock_guard lock(valuesLock_);
    return values_.value(normalizedKey(key));
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    QVariant v = value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) return std::nullopt;
    return v.toString();
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    QVariant v = value(key);
    if (!v.isValid()) return std::nullopt;
    // QSettings stores a one-item list as plain text; read it back as a list.
    return v.toStringList();
}

std::optional<double> PreferenceStore::getNumber(const QString& key) const {
    QVariant v = value(key);
    bool ok = false;
    double d = v.toDouble(&ok);
    if (!v.isValid() || !ok) return std::nullopt;
    return d;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    QVariant v = value(key);
    if (!v.isValid()) return std::nullopt;
    const QString s = v.toString().toLower();
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return std::nullopt;
}

QStringList PreferenceStore::keys() const {
    std::lock_guard lock(valuesLock_);
    return values_.keys();
}

bool PreferenceStore::contains(const QString& key) const {
    std::lock_guard lock(valuesLock_);
    return values_.contains(normalizedKey(key));
}

void PreferenceStore::set(const QString& key, const QVariant& value) {
    const QString name = normalizedKey(key);
    {
        std::lock_guard lock(valuesLock_);
        values_.insert(name, value);
    }
    {
        std::lock_guard lock(queueLock_);
        pending_.set(name, value);
        ++changes_;
    }
    queued_.notify_all();
}

void PreferenceStore::setString(const QString& key, const QString& value) { set(key, value); }
void PreferenceStore::setStringList(const QString& key, const QStringList& value) { set(key, value); }
void PreferenceStore::setNumber(const QString& key, double value) { set(key, value); }
void PreferenceStore::setBool(const QString& key, bool value) { set(key, value); }

void PreferenceStore::remove(const QString& key) {
    const QString name = normalizedKey(key);
    {
        std::lock_guard lock(valuesLock_);
        const QString under = name + QLatin1Char('/');
        const auto removed = [&](const QString& key) { return name.isEmpty() || key == name || key.startsWith(under); };
        values_.removeIf([&](const auto& entry) { return removed(entry.key()); });
        // The user's value gone, what the files after the user's own hold shows again.
        for (auto it = fallbacks_.cbegin(); it != fallbacks_.cend(); ++it)
            if (removed(it.key())) values_.insert(it.key(), it.value());
    }
    {
        std::lock_guard lock(queueLock_);
        pending_.remove(name);
        ++changes_;
    }
    queued_.notify_all();
}

bool PreferenceStore::sync() {
    std::unique_lock lock(queueLock_);
    const std::uint64_t target = changes_;
    if (written_ >= target && !failing_) return true;
    if (stopped_) return false;
    // A write under way may have taken its changes before the last ones were made, or before the
    // disk could take them again: the one after it counts.
    const std::uint64_t attempt = attempts_ + (underWay_ ? 2 : 1);
    urgent_ = true;
    queued_.notify_all();
    writtenChanged_.wait(lock, [&] { return (written_ >= target && !failing_) || attempts_ >= attempt || stopped_; });
    return written_ >= target && !failing_;
}

qsizetype PreferenceStore::pendingCount() const {
    std::lock_guard lock(queueLock_);
    PendingChanges held = writing_;
    held.append(pending_);
    return held.size();
}

PreferenceStore::FileStamp PreferenceStore::stampOf(const QString& path) {
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Writes the whole file with `changes` applied to what it holds, under the lock file the settings
// library takes for its own writes ("<file>.lock"). A file changed by someone else since this
// store last read or wrote it is read again first, so that their keys stay.
PreferenceStore::Written PreferenceStore::save(const PendingChanges& changes) {
    const QFileInfo file(filePath_);
    const QString folder = file.absolutePath();
    if (const int error = makeFolders(folder); error != 0)
        return {false, error, folderFailureDetail(filePath_, folder, error)};
    QLockFile lock(filePath_ + QStringLiteral(".lock"));
    if (!lock.lock()) {
        const int error = folderWriteError(folder);
        return {false, error, failureDetail(filePath_, error, "its lock file could not be made")};
    }
    // A link stays: the file it leads to is replaced, or made, in folders made as the settings
    // file's own are.
    const QString target = writtenFile(filePath_);
    if (target.isEmpty()) return {false, ELOOP, failureDetail(filePath_, ELOOP, "")};
    const QString shown = target == filePath_ ? filePath_ : QStringLiteral("%1, a link to %2").arg(filePath_, target);
    if (const QString targetFolder = QFileInfo(target).absolutePath(); targetFolder != folder) {
        if (const int error = makeFolders(targetFolder); error != 0)
            return {false, error, folderFailureDetail(shown, targetFolder, error)};
    }
    if (file.exists() && ::access(nativePath(target).constData(), W_OK) != 0) {
        const int error = errno;
        return {false, error, failureDetail(shown, error, "")};
    }
    if (const FileStamp now = stampOf(target); now.size >= 0 && !(now == onDiskStamp_)) {
        onDisk_ = everyValue(QSettings(filePath_, QSettings::IniFormat));
        onDiskStamp_ = now;
    }
    QHash<QString, QVariant> next = onDisk_;
    changes.applyTo(next);
    const FileReplaceResult replaced = replaceFile(target, iniText(next));
    if (!replaced.ok()) return {false, replaced.error, failureDetail(shown, replaced.error, "")};
    onDisk_ = std::move(next);
    onDiskStamp_ = stampOf(target);
    return {};
}

// The writer thread: writes the file whole with the changes held applied. The changes of a write
// that failed stay held, under those made since, so that the next write that succeeds holds them
// all; while writes fail it tries again every few seconds without a new change.
void PreferenceStore::write() {
    bool failedBefore = false;
    const QString store = QString::fromLatin1(saved_in::kSettings);
    for (;;) {
        std::uint64_t upTo = 0;
        bool last = false;
        {
            std::unique_lock lock(queueLock_);
            const auto due = [&] { return stopping_ || urgent_ || changes_ > taken_; };
            if (failing_)
                queued_.wait_for(lock, kRetry, due);
            else
                queued_.wait(lock, due);
            if (!stopping_ && !urgent_)
                queued_.wait_for(lock, kCoalesce, [&] { return stopping_ || urgent_; });
            if (stopping_ && pending_.isEmpty()) break;
            writing_ = std::exchange(pending_, PendingChanges());
            upTo = changes_;
            taken_ = changes_;
            urgent_ = false;
            underWay_ = true;
            last = stopping_;
        }
        // Only this thread changes writing_: it reads it unlocked.
        const Written written = writing_.isEmpty() ? Written{} : save(writing_);
        if (written.ok) {
            SaveFailures::instance().succeeded(store);
        } else {
            if (!failedBefore) qWarning("preferences: could not write %s", qPrintable(filePath_));
            SaveFailures::instance().failed(store, saveFailureReason(written.error), written.detail);
        }
        failedBefore = !written.ok;
        {
            std::lock_guard lock(queueLock_);
            if (!written.ok) {
                writing_.append(pending_);
                pending_ = std::move(writing_);
            }
            writing_ = PendingChanges();
            written_ = upTo;
            failing_ = !written.ok;
            underWay_ = false;
            ++attempts_;
        }
        writtenChanged_.notify_all();
        // Stopping: one last try, then what could not be written is lost with the process.
        if (last && !written.ok) break;
    }
    // Nothing was pending, but a sync() may be waiting on a number already written.
    {
        std::lock_guard lock(queueLock_);
        written_ = changes_;
        stopped_ = true;
    }
    writtenChanged_.notify_all();
}
