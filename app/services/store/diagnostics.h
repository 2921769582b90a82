// The application's one in-memory log: the newest 2000 lines, each stamped with the local time
// ("HH:MM:SS.mmm  message"), shown by the diagnostics screen and exported for support.
//
// Every text is redacted before it is kept (stream keys in URLs, tokens, registered secrets), so
// no credential reaches the screen or an exported file. Safe to call from any thread; `changed()`
// is emitted on the calling thread.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// Appends one line to the process-wide log.
void dlog(const QString& message);

// The result of an export: the written file, or why it could not be written.
struct DiagnosticsExport {
    QString path;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

class Diagnostics : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;

    // The process-wide log, created on first use and never destroyed.
    static Diagnostics& instance();

    Diagnostics();

    // Appends "<time>  <message>" and notifies.
    void log(const QString& message);
    // Appends lines drained from the native core as "<time>  core: <text>" (the time of draining)
    // and notifies once; nothing happens for an empty list.
    void addNative(const QStringList& nativeLines);
    // Oldest first.
    QStringList lines() const;
    void clear();

    // Registers a credential (a stream key, a token) that must never appear in the log.
    void addSecret(const QString& secret);

    // Writes the header, a blank line and all lines ("\n"-separated, with a final line feed) to
    // "fennix-log-<epoch ms>.txt" in `folder` (the user's documents folder when empty, created when
    // missing), readable by the user alone. Synchronous: the log is small.
    DiagnosticsExport exportLog(const QString& header, const QString& folder = QString()) const;

    // The exported file's name for a moment in milliseconds since the epoch.
    static QString exportFileName(qint64 epochMs);

signals:
    void changed();

private:
    void append(const QStringList& texts);  // already stamped; trims to kMaxLines

    // Guards lines_ and secrets_; nothing else is locked while it is held, and no signal is
    // emitted under it.
    mutable QMutex mutex_;
    QStringList lines_;
    QStringList secrets_;
};
