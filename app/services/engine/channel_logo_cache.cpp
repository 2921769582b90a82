/*
 * Downloads a channel's logo, checks that it is a picture and keeps it as a file in one folder. A
 * request passes through address checks, a size-capped download, a background decode and an atomic
 * write before the new path is announced. Each request takes a number, and an answer whose number
 * is no longer the latest is discarded, so a slow download cannot replace the logo of a later
 * request. Failures leave the previous file and path in place.
 */
#include "services/engine/channel_logo_cache.h"

#include "services/store/diagnostics.h"
#include "services/work/work_pools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace {

void logFailure(qint64 channelId, const QString& why) {
    dlog(QStringLiteral("engine: channel %1 logo kept: %2").arg(channelId).arg(why));
}

// An already finished future, so early refusals answer in the same way as a real download.
QFuture<bool> answered(bool value) {
    QPromise<bool> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

}  // namespace

ChannelLogoCache::ChannelLogoCache(QString folder, QObject* parent)
    : QObject(parent),
      folder_(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : std::move(folder)) {}

// The name ends in .png whatever the picture's format, because the downloaded bytes are stored
// unconverted. A channel's new logo replaces its old one under the same path.
QString ChannelLogoCache::fileFor(qint64 channelId) const {
    return QDir(folder_).filePath(QStringLiteral("logo-%1.png").arg(channelId));
}

// The future gives true only when a new picture was stored and announced; false covers failures,
// superseded requests and an unchanged logo alike.
QFuture<bool> ChannelLogoCache::cache(const std::optional<Channel>& channel) {
    if (!channel || !channel->logoUrl || channel->logoUrl->trimmed().isEmpty()) return answered(false);
    const qint64 channelId = channel->id;
    const QUrl url(channel->logoUrl->trimmed());
    // Only web addresses: a logo address from the panel must not read local files.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        logFailure(channelId, QStringLiteral("the logo address is not a web address"));
        return answered(false);
    }
    if (running_) running_->abort();
    const quint64 request = ++requests_;

    QNetworkRequest get(url);
    get.setTransferTimeout(timeoutMs_);
    // Redirects are followed, but not from https down to http.
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_.get(get);
    running_ = reply;

    // QPromise cannot be copied, while the handlers below copy what they capture, so they share
    // one through the pointer.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();

    // A body past the cap is not read any further.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server announces no length; the received count then enforces
        // the cap alone.
        if (received > kMaxBytes || total > kMaxBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise, channelId, request] {
        reply->deleteLater();
        auto finish = [promise](bool value) {
            promise->addResult(value);
            promise->finish();
        };
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing length header reads as 0, which leaves the decision to the size of the body.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const QByteArray body = reply->readAll();
        if (request != requests_) return finish(false);
        // Tested before the network error, because a download aborted for its size also reports
        // OperationCanceledError and would be logged as a timeout.
        if (announced > kMaxBytes || body.size() > kMaxBytes) {
            logFailure(channelId, QStringLiteral("the picture is larger than %1 bytes").arg(kMaxBytes));
            return finish(false);
        }
        if (reply->error() != QNetworkReply::NoError) {
            logFailure(channelId, reply->error() == QNetworkReply::OperationCanceledError
                                      ? QStringLiteral("the download timed out")
                                      : reply->errorString());
            return finish(false);
        }
        if (status != 200) {
            logFailure(channelId, QStringLiteral("the server answered %1").arg(status));
            return finish(false);
        }
        if (body.size() < kMinBytes) {
            logFailure(channelId, QStringLiteral("the answer is only %1 bytes").arg(body.size()));
            return finish(false);
        }
        // Decoding runs off the UI thread. Passing `this` as context brings the continuation back
        // to this object's thread, where path_ and requests_ can be used without a lock.
        work::inBackground([body] { return !QImage::fromData(body).isNull(); })
            .then(this, [this, body, channelId, request, finish](bool isPicture) {
                // Checked again because another request may have started during the decode.
                if (request != requests_) return finish(false);
                if (!isPicture) {
                    logFailure(channelId, QStringLiteral("the answer is not a picture"));
                    return finish(false);
                }
                const QString file = fileFor(channelId);
                QFile old(file);
                // Equal bytes count as unchanged only when path_ already names this file.
                // Otherwise the logo is written and announced even if the disk holds the same
                // picture, since listeners have not been given this path as the current one.
                const bool same = file == path_ && old.open(QIODevice::ReadOnly) && old.readAll() == body;
                if (same) return finish(false);
                QString error;
                if (!store(file, body, &error)) {
                    logFailure(channelId, error);
                    return finish(false);
                }
                // Updated only after the file is stored and before the signal, so a slot finds
                // path_ and the file already in agreement.
                path_ = file;
                emit logoChanged(path_);
                finish(true);
            });
    });
    return future;
}

bool ChannelLogoCache::store(const QString& file, const QByteArray& body, QString* error) {
    if (!QDir().mkpath(folder_)) {
        *error = QStringLiteral("cannot create %1").arg(folder_);
        return false;
    }
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and replaces the target in commit(). A failed open,
    // short write or failed commit therefore leaves the old logo intact.
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}
