#include "services/store/preference_store.h"

#include "services/store/diagnostics.h"
#include "services/store/save_failures.h"
#include "services/store/stored_data_backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

// The platform's own preference store for this application (on Linux an INI file under the
// user's configuration folder), named after the application's organisation and name.
std::unique_ptr<QSettings> nativeSettings() {
    QString organisation = QCoreApplication::organizationName();
    QString application = QCoreApplication::applicationName();
    if (organisation.isEmpty()) organisation = QStringLiteral("Fennix");
    if (application.isEmpty()) application = QStringLiteral("fennix");
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
}

// While writes fail, the writer tries again this often even without a new change.
constexpr std::chrono::seconds kRetry{5};

// Why the settings file at `path` cannot be written: what the system answers when a file is made
// and filled beside it (QSettings tells only that the write failed).
int writeError(const QString& path) {
    const QFileInfo file(path);
    if (!QDir().mkpath(file.absolutePath())) {
        // The folder cannot be made: find out why from the deepest part that exists.
        QFileInfo part(file.absolutePath());
        while (!part.exists() && part.absoluteFilePath() != part.absolutePath()) part = QFileInfo(part.absolutePath());
        if (!part.isDir()) return ENOTDIR;
        return ::access(QFile::encodeName(part.absoluteFilePath()).constData(), W_OK) == 0 ? EIO : errno;
    }
    QByteArray probe = QFile::encodeName(file.absolutePath() + QStringLiteral("/.fennix-write-XXXXXX"));
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // As much as the file holds now, at least a block: a full disk refuses it.
    const QByteArray block(int(std::max<qint64>(4096, std::min<qint64>(file.size() + 4096, 16 * 1024 * 1024))), '\n');
    int error = 0;
    qint64 done = 0;
    while (done < block.size() && error == 0) {
        const ssize_t n = ::write(fd, block.constData() + done, size_t(block.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += n;
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    if (error == 0 && file.exists() && ::access(QFile::encodeName(path).constData(), W_OK) != 0) error = errno;
    return error;
}

// Keys as the file keeps them: no empty sections ("a//b/" is "a/b").
QString normalizedKey(const QString& key) {
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}
}  // namespace

PreferenceStore::PreferenceStore(SettingsFactory open) : open_(std::move(open)) {
    {
        const std::unique_ptr<QSettings> settings = open_();
        for (const QString& key : settings->allKeys()) values_.insert(key, settings->value(key));
        filePath_ = settings->fileName();
        // Once a copy holds the file as it is, the file is written again from what could be
        // read, so that the next start reads it whole and keeps no second copy.
        if (settings->status() == QSettings::FormatError && !keepUnreadableFile(filePath_).isEmpty()) {
            pending_.push_back(Change{QString(), std::nullopt});  // every key, and with them what could not be read
            for (auto it = values_.cbegin(); it != values_.cend(); ++it) pending_.push_back(Change{it.key(), it.value()});
            changes_ = pending_.size();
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
    if (!storeSlot()) placeStore(new PreferenceStore(nativeSettings));
    return *storeSlot();
}

void PreferenceStore::usePath(const QString& iniPath) {
    // The old store finishes its writes before the new one reads the file.
    closeStore();
    placeStore(new PreferenceStore([iniPath] { return std::make_unique<QSettings>(iniPath, QSettings::IniFormat); }));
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
        pending_.push_back(Change{name, value});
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
        if (name.isEmpty()) {
            values_.clear();
        } else {
            const QString under = name + QLatin1Char('/');
            values_.removeIf([&](const auto& entry) { return entry.key() == name || entry.key().startsWith(under); });
        }
    }
    {
        std::lock_guard lock(queueLock_);
        pending_.push_back(Change{name, std::nullopt});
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
    const std::uint64_t attempt = attempts_ + (writing_ ? 2 : 1);
    urgent_ = true;
    queued_.notify_all();
    writtenChanged_.wait(lock, [&] { return (written_ >= target && !failing_) || attempts_ >= attempt || stopped_; });
    return written_ >= target && !failing_;
}

// The writer thread: its own QSettings on the file, fed the changes in the order they were made.
// The changes of a write that failed are fed again before the next ones, so that the next write
// that succeeds holds them all.
void PreferenceStore::write() {
    std::unique_ptr<QSettings> settings = open_();
    std::vector<Change> unsaved;
    bool failedBefore = false;
    const QString store = QString::fromLatin1(saved_in::kSettings);
    for (;;) {
        std::vector<Change> batch;
        std::uint64_t upTo = 0;
        bool last = false;
        {
            std::unique_lock lock(queueLock_);
            const auto due = [&] { return stopping_ || urgent_ || !pending_.empty(); };
            if (unsaved.empty())
                queued_.wait(lock, due);
            else
                queued_.wait_for(lock, kRetry, due);
            if (!stopping_ && !urgent_)
                queued_.wait_for(lock, kCoalesce, [&] { return stopping_ || urgent_; });
            if (stopping_ && pending_.empty() && unsaved.empty()) break;
            batch.swap(pending_);
            upTo = changes_;
            urgent_ = false;
            writing_ = true;
            last = stopping_;
        }
        std::vector<Change> all = std::move(unsaved);
        unsaved.clear();
        all.insert(all.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        for (const Change& change : all) {
            if (change.value)
                settings->setValue(change.key, *change.value);
            else
                settings->remove(change.key);
        }
        settings->sync();
        // QSettings also asked this thread's (absent) event loop to write later: it just did.
        QCoreApplication::removePostedEvents(settings.get(), QEvent::UpdateRequest);
        const bool ok = settings->status() == QSettings::NoError;
        if (ok) {
            SaveFailures::instance().succeeded(store);
        } else {
            const int error = writeError(settings->fileName());
            if (!failedBefore) qWarning("preferences: could not write %s", qPrintable(settings->fileName()));
            SaveFailures::instance().failed(store, saveFailureReason(error),
                                            QStringLiteral("%1 (%2)").arg(settings->fileName(),
                                                                          QString::fromLocal8Bit(std::strerror(error))));
            // The next try is fed every change since the last write that succeeded again, through
            // a QSettings of its own (one that failed keeps reporting it).
            unsaved = std::move(all);
            settings.reset();
            settings = open_();
        }
        failedBefore = !ok;
        {
            std::lock_guard lock(queueLock_);
            written_ = upTo;
            failing_ = !ok;
            writing_ = false;
            ++attempts_;
        }
        writtenChanged_.notify_all();
        // Stopping: one last try, then what could not be written is lost with the process.
        if (last && !ok) break;
    }
    settings.reset();
    // Nothing was pending, but a sync() may be waiting on a number already written.
    {
        std::lock_guard lock(queueLock_);
        written_ = changes_;
        stopped_ = true;
    }
    writtenChanged_.notify_all();
}
