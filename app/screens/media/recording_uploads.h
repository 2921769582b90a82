// The uploads the recordings page started: one per file at most, each with its fraction done.
// Closing the page does not stop an upload (the panel client keeps it going); its progress and
// result are then simply not shown.
#pragma once

#include "services/account/api_client.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class RecordingUploads : public QObject {
    Q_OBJECT
public:
    // `makeApi` hands out a client for one upload (the session's, in the studio).
    explicit RecordingUploads(std::function<PanelApi()> makeApi, QObject* parent = nullptr);

    // Starts uploading `path` into the channel's library; a file already uploading is left alone.
    void start(const QString& path, qint64 channelId, const QString& channelName);
    // The fraction done of each file uploading now.
    const QHash<QString, double>& progress() const { return progress_; }
    bool uploading(const QString& path) const { return progress_.contains(path); }

signals:
    void changed();
    // The upload of `path` ended: the notice to show and whether it is an error.
    void finished(const QString& path, const QString& notice, bool error);

private:
    std::function<PanelApi()> makeApi_;
    QHash<QString, double> progress_;
};
