// The channel logo that every drawn graphic uses when it names no picture of its own: downloaded
// from the channel's logo address into "logo-<channel id>.png" in the application-support
// folder. Only a good picture replaces the file: an answer with status 200 whose body is more
// than 100 bytes, at most kMaxBytes, and decodes as an image; the file is replaced atomically.
// Any failure keeps the previous logo and says why in the diagnostics log.
#pragma once

#include "models/channel.h"

#include <QByteArray>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QNetworkReply;

class ChannelLogoCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMinBytes = 101;
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 20000;

    // `folder`: where logos are kept (the application-support folder when empty).
    explicit ChannelLogoCache(QString folder = QString(), QObject* parent = nullptr);

    // How long a download may go without receiving anything.
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

    // Downloads the channel's logo. Answers true when a new picture was stored (and
    // logoChanged was emitted), false when nothing changed or the download failed. A newer
    // call abandons an older one still running.
    QFuture<bool> cache(const std::optional<Channel>& channel);

    // The logo file in use, empty before the first good download.
    QString path() const { return path_; }
    QString fileFor(qint64 channelId) const;

signals:
    // A different logo file, or new contents of the same file: every drawing that uses the
    // channel logo must be drawn again.
    void logoChanged(const QString& path);

private:
    bool store(const QString& file, const QByteArray& body, QString* error);

    QString folder_;
    QString path_;
    int timeoutMs_ = kDefaultTimeoutMs;
    quint64 requests_ = 0;
    QPointer<QNetworkReply> running_;
    QNetworkAccessManager network_;
};
