// The key-value preference store: texts, numbers, flags and text lists, kept per user.
// Every store of the studio reads and writes through this one object.
//
// The values live in memory: reads and writes never touch the disk. A writer thread of the
// store's own puts changes on disk shortly after they are made (a burst of changes in one
// write), so a slow disk, a slow network home folder or another program holding the file's
// lock never holds up the thread that changed a value.
//
// The settings library only reads the file. The writer writes it whole, in the library's own
// format (ini_text.h), to a temporary file beside it that replaces it only once every byte is on
// disk (file_replace.h): a write that fails part way, on a full disk say, leaves the file as it
// was and keeps its changes for the next write, one per key. A settings file that is a link is
// kept: the file it leads to is written (made when it is not there yet). What a write cut short
// by a crash left beside the file (a hidden ".<name>.fennix-tmp-XXXXXX") is removed when the
// store opens it; nothing else beside the file is, so the operator's own copies stay.
//
// The native store reads, as the settings library does, the files it falls back on after the
// user's own: the organisation's file beside it and the system-wide ones ($XDG_CONFIG_DIRS).
// Their keys show through where the user's file has none, and show again once the user's key is
// removed; they are read, never written into the user's file.
#pragma once

#include "services/store/pending_changes.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

class PreferenceStore {
public:
    // The process-wide store: the platform's native store for this application, or the file
    // given to usePath.
    static PreferenceStore& instance();

    // Points the process-wide store at a file of its own, with nothing to fall back on (tests,
    // portable runs). The store it replaces writes what it has pending first.
    static void usePath(const QString& iniPath);
    // Points the process-wide store back at the platform's native store (tests).
    static void useNative();

    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    std::optional<double> getNumber(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    bool contains(const QString& key) const;
    // Every key held, in no particular order.
    QStringList keys() const;
    // The file the store keeps its values in.
    QString filePath() const { return filePath_; }

    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setNumber(const QString& key, double value);
    void setBool(const QString& key, bool value);
    // Removes the key and every key under it ("a" also removes "a/b").
    void remove(const QString& key);

    // Writes pending changes to disk now and waits until the write is done; true when every
    // change made so far is on disk. Changes are written without it too; this is for a caller
    // that must read the file itself afterwards, or must know that a change is on disk.
    //
    // A write that fails keeps its changes: they are written with the next write that succeeds
    // (the writer tries again with every change, and every few seconds while it fails). The
    // failure and the success after it are reported to SaveFailures.
    bool sync();

    // How many keys have a change that is not on disk yet (one per key however often it changed).
    qsizetype pendingCount() const;

private:
    // The identity and state of the file as this store last read or wrote it.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // How a write of the file ended: `error` is the system's error (errno) when known, 0 when not.
    struct Written {
        bool ok = true;
        int error = 0;
        QString detail;  // for the diagnostics log
    };

    // `iniPath`: the user's own file; `fallbacks`: the values of the files read after it.
    PreferenceStore(QString iniPath, QHash<QString, QVariant> fallbacks);
    QVariant value(const QString& key) const;
    void set(const QString& key, const QVariant& value);
    void write();
    Written save(const PendingChanges& changes);
    static FileStamp stampOf(const QString& path);

    // The values as the program sees them (the user's file over the fallbacks); guarded by
    // valuesLock_ (taken alone).
    mutable std::mutex valuesLock_;
    QHash<QString, QVariant> values_;
    // What the files after the user's own hold, as read when the store opened.
    const QHash<QString, QVariant> fallbacks_;

    // The file's keys and values as this store last read or wrote them, and its stamp then; the
    // writer's own.
    QHash<QString, QVariant> onDisk_;
    FileStamp onDiskStamp_;

    // The writer's queue; guarded by queueLock_ (taken alone). A change numbered n is on disk
    // once written_ >= n. pending_ holds the changes not on disk (those of a write that failed
    // among them); writing_ those of the write under way, which go back under the later ones in
    // pending_ when it fails.
    const QString filePath_;
    mutable std::mutex queueLock_;
    std::condition_variable queued_;
    std::condition_variable writtenChanged_;
    PendingChanges pending_;
    PendingChanges writing_;
    std::uint64_t changes_ = 0;
    std::uint64_t taken_ = 0;  // changes up to this one have gone to a write
    std::uint64_t written_ = 0;
    // Writes tried so far, whether one is under way, and whether the last one failed.
    std::uint64_t attempts_ = 0;
    bool underWay_ = false;
    bool failing_ = false;
    bool stopped_ = false;  // the writer has finished
    bool urgent_ = false;
    bool stopping_ = false;
    std::thread writer_;
};
