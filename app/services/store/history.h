// Past broadcasts, newest first, at most 200 kept from each new broadcast on, stored as one JSON
// array under the preference key "history".
//
// Loading: `load()` reads the preference store on the calling thread and answers a finished
// QFuture, like every other store. Change notification: `changed()` after `load()`, `begin()`,
// `touch()` and `clear()`.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// One broadcast. The engine keeps the entry `begin` returns and updates it while it runs.
struct BroadcastEntry {
    QString channel;                  // name of the channel that went live
    QDateTime started;                // local time
    std::optional<QDateTime> ended;   // local time
    qint64 bytes = 0;                 // bytes sent to the main destination
    qint64 reconnects = 0;
    qint64 bitrate = 0;               // video kbps the broadcast started with
    qint64 peak = 0;                  // highest video kbps during the broadcast
    qint64 dropped = 0;               // frames dropped
    QStringList destinations;         // names of all destinations
    QString resolution;               // "<width>x<height>@<fps>"
    std::optional<QString> reason;    // why it ended
    std::optional<QString> recording; // path of the recording made during it

    // Until `ended`, or until now while it runs.
    qint64 durationMs() const;

    static std::optional<BroadcastEntry> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // ISO 8601 local date and time without zone: YYYY-MM-DDTHH:MM:SS.mmm.
    static QString formatDate(const QDateTime& local);
    // Any ISO 8601 form; none when unreadable. Times with a zone are turned into local time.
    static std::optional<QDateTime> parseDate(const QString& text);
};

using BroadcastEntryPtr = std::shared_ptr<BroadcastEntry>;

class BroadcastHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 200;
    static constexpr const char* kPreferenceKey = "history";

    BroadcastHistory();

    QFuture<void> load();

    // Starts an entry now, puts it first, keeps at most 200, notifies and saves.
    BroadcastEntryPtr begin(const QString& channel, qint64 bitrate, const QStringList& destinations,
                            const QString& resolution);
    // After the engine changed an entry's fields: notifies and saves.
    void touch();
    // Removes every entry, notifies and saves.
    void clear();

    // Newest first.
    QList<BroadcastEntryPtr> entries() const { return entries_; }

signals:
    void changed();

private:
    void save();

    QList<BroadcastEntryPtr> entries_;
};
