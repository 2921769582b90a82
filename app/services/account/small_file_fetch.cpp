/*
 * Downloads a file into memory with a limit on its size and on the total time, and reports through
 * one callback. The reply's signals share a Fetch record: the first reason to stop is noted there
 * and the reply is aborted, and the finished handler turns the record into an answer. Each call
 * has its own network manager, released at the end.
 */
#include "services/account/small_file_fetch.h"
#include "services/account/download_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

struct Fetch {
    QByteArray body;
    std::optional<QString> failure;  // set before the reply is aborted for our own reasons
    bool ended = false;
};

}  // namespace

void fetchSmallFile(const QUrl& url, qint64 maxBytes, int timeoutMs, std::function<void(const SmallFileAnswer&)> done) {
    auto* manager = new QNetworkAccessManager();
    const QNetworkRequest request = downloadRequest(url);
    QNetworkReply* reply = manager->get(request);
    // The network layer stops reading once this much waits unread.
    reply->setReadBufferSize(std::max<qint64>(maxBytes + 1, 1024));

    auto fetch = std::make_shared<Fetch>();
    const auto stop = [reply, fetch](const QString& why) {
        // The first reason wins; a timeout after an excess length does not replace it.
        if (fetch->failure) return;
        fetch->failure = why;
        // Aborting from inside one of the reply's own signals confuses it; abort once control returns.
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    };
    const QString tooLong = QStringLiteral("the file is longer than %1 bytes").arg(maxBytes);

    // Child of the reply, so it goes with it. Started once and not restarted by arriving data, it
    // limits the whole transfer.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply,
                     [stop, timeoutMs] { stop(QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0)); });
    timer->start(timeoutMs);

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, tooLong, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A declared length allows stopping early. When it is missing, the count in readyRead
        // decides.
        if (status == 200 && length.isValid() && length.toLongLong() > maxBytes) stop(tooLong);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fetch, stop, tooLong, maxBytes] {
        if (fetch->failure) return;
        // Asks for one byte past the limit to tell full from too long: with a limit of 100, a size
        // of 101 proves the excess.
        fetch->body.append(reply->read(maxBytes + 1 - fetch->body.size()));
        if (fetch->body.size() > maxBytes) {
            fetch->body.clear();
            stop(tooLong);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [manager, reply, fetch, tooLong, maxBytes, done] {
        if (fetch->ended) return;
        fetch->ended = true;
        SmallFileAnswer answer;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!fetch->failure && reply->error() == QNetworkReply::NoError && status == 200) {
            // Picks up bytes still waiting in the reply, under the same limit.
            fetch->body.append(reply->read(maxBytes + 1 - fetch->body.size()));
            if (fetch->body.size() > maxBytes) fetch->failure = tooLong;
        }
        // Our own reason comes first, because after an abort the reply reports only a cancelled
        // operation.
        if (fetch->failure)
            answer.error = *fetch->failure;
        else if (status != 0 && status != 200)
            answer.error = QStringLiteral("HTTP %1").arg(status);
        else if (reply->error() != QNetworkReply::NoError)
            answer.error = reply->errorString();
        else
            answer.body = std::move(fetch->body);
        // Deferred, since this runs inside a signal of the reply.
        reply->deleteLater();
        manager->deleteLater();
        done(answer);
    });
}
