/*
 * Streams one HTTP answer into a held file under two time limits and a size limit. `start` makes
 * the file and then the request; from there the reply's signals drive the header check, the
 * piecewise writing and the final verdict, and `end` reports a single result. A failure or a
 * cancel while the reply runs is only recorded before the reply is aborted, and `onFinished` turns
 * the record into the outcome. An object serves one download, as its counters and flags are never
 * reset.
 */
#include "services/account/update_download.h"
#include "services/account/download_request.h"

#include "services/engine/clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>

#include <algorithm>

UpdateDownload::UpdateDownload(Clock& clock, const UpdateDownloadLimits& limits, QObject* parent)
    : QObject(parent),
      clock_(clock),
      limits_(limits),
      manager_(new QNetworkAccessManager(this)),
      headersTimer_(clock.makeTimer()),
      stallTimer_(clock.makeTimer()) {
    connect(headersTimer_.get(), &Timer::timeout, this, [this] {
        fail(QStringLiteral("the download server did not answer within %1 s").arg(limits_.headersTimeoutMs / 1000));
    });
    connect(stallTimer_.get(), &Timer::timeout, this, [this] {
        fail(QStringLiteral("the download stalled: nothing arrived for %1 s").arg(limits_.stallTimeoutMs / 1000));
    });
}

UpdateDownload::~UpdateDownload() {
    // Aborting emits `finished`, which would run `onFinished` on an object being destroyed, so the
    // signals are cut first.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    // After a complete download `file_` is empty, because `end` has moved the file into the
    // result; only a file not handed over is discarded.
    if (file_) file_->discard();
}

void UpdateDownload::start(const QUrl& url, const QString& path) {
    path_ = path;
    // The file is made and held before the server is asked: a download that cannot hold its
    // file (another download writes it) does not start.
    QString error;
    file_ = InstallerFile::create(path_, &error);
    if (!file_) {
        // Queued, so that `finished` does not reach the caller while it is still inside `start`.
        QMetaObject::invokeMethod(this, [this, error] { end(UpdateDownloadResult::Outcome::failed, error); },
                                  Qt::QueuedConnection);
        return;
    }
    const QNetworkRequest request = downloadRequest(url);
    reply_ = manager_->get(request);
    reply_->setReadBufferSize(limits_.readBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateDownload::onHeaders);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateDownload::onData);
    connect(reply_, &QNetworkReply::finished, this, &UpdateDownload::onFinished);
    // `onHeaders` leaves this timer running on a redirect, so one limit covers the whole chain up
    // to the final answer.
    headersTimer_->startOnce(limits_.headersTimeoutMs);
}

void UpdateDownload::cancel() {
    if (ended_ || cancelled_) return;
    // Set before the abort, since the abort can emit `finished` at once and `onFinished` reads the
    // flag to choose the outcome.
    cancelled_ = true;
    if (reply_) reply_->abort();  // finished follows
}

void UpdateDownload::fail(const QString& error) {
    if (ended_ || failure_) return;
    // The first reason is kept. `onFinished` looks at it before the reply's own error, which after
    // the abort would only say that the operation was canceled.
    failure_ = error;
    // Aborting from inside one of the reply's own signals confuses it; abort once control returns.
    QMetaObject::invokeMethod(this, [reply = QPointer<QNetworkReply>(reply_)] {
        if (reply) reply->abort();
    }, Qt::QueuedConnection);
}

void UpdateDownload::onHeaders() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) return;  // a redirect being followed
    headersTimer_->stop();
    if (status != 200) return fail(QStringLiteral("HTTP %1").arg(status));
    // The signal can come more than once for one answer; the length is taken and the stall timer
    // first started only once.
    if (headersRead_) return;
    headersRead_ = true;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // 0 stands for an unknown length: no check against a declared length and no progress then,
    // just the ceiling.
    expected_ = length.isValid() ? std::max<qint64>(0, length.toLongLong()) : 0;
    if (expected_ > limits_.maximumBytes)
        return fail(QStringLiteral("the update announces %1 bytes, more than the %2 accepted").arg(expected_).arg(limits_.maximumBytes));
    stallTimer_->startOnce(limits_.stallTimeoutMs);
}

void UpdateDownload::onData() {
    // `headersRead_` is set only by a 200 answer, so the body of a redirect or an error page never
    // reaches the file.
    if (cancelled_ || failure_ || !file_ || !headersRead_) return;
    // Restarted on each arrival: the limit is on the gap between two pieces, not on the whole
    // download.
    stallTimer_->startOnce(limits_.stallTimeoutMs);
    // Never more than the declared length, and never more than the ceiling.
    const qint64 allowed = expected_ >= 1 ? expected_ : limits_.maximumBytes;
    constexpr qint64 kPiece = 64 * 1024;
    while (reply_->bytesAvailable() > 0) {
        // One byte more than allowed is asked for, so that an excess shows. With 1000 allowed and
        // 1000 received this reads 1 byte, and the check below fails the download before writing
        // it. Without the extra byte the read would ask for 0, return nothing and end the loop
        // with the excess unnoticed.
        const QByteArray piece = reply_->read(std::min(kPiece, allowed - received_ + 1));
        if (piece.isEmpty()) break;
        if (received_ + piece.size() > allowed) {
            return fail(expected_ >= 1 ? QStringLiteral("the download is longer than the %1 bytes announced").arg(expected_)
                                       : QStringLiteral("the download is larger than the %1 bytes accepted").arg(allowed));
        }
        QString error;
        if (!file_->append(piece, &error)) return fail(error);
        received_ += piece.size();
    }
    if (expected_ >= 1) {
        const double fraction = double(received_) / double(expected_);
        if (fraction != lastFraction_) {
            lastFraction_ = fraction;
            emit progress(fraction);
        }
    }
}

void UpdateDownload::onFinished() {
    headersTimer_->stop();
    stallTimer_->stop();
    if (cancelled_) return end(UpdateDownloadResult::Outcome::cancelled, {});
    if (failure_) return end(UpdateDownloadResult::Outcome::failed, *failure_);
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error with status 0 means no HTTP answer came, so the network's message is the useful
    // one. A 404 also sets a reply error, but is reported by its status below.
    if (reply_->error() != QNetworkReply::NoError && status == 0) return end(UpdateDownloadResult::Outcome::failed, reply_->errorString());
    if (status != 200) return end(UpdateDownloadResult::Outcome::failed, QStringLiteral("HTTP %1").arg(status));
    // This can restart the stall timer; if that fires later, `fail` returns at once because
    // `ended_` is set.
    onData();  // whatever arrived with the end
    if (failure_) return end(UpdateDownloadResult::Outcome::failed, *failure_);
    if (!file_ || !headersRead_) return end(UpdateDownloadResult::Outcome::failed, QStringLiteral("the download could not be saved"));
    // Tested before the reply's error, so a connection that broke midway reads as incomplete when
    // the length was known.
    if (expected_ >= 1 && received_ < expected_) return end(UpdateDownloadResult::Outcome::failed, QStringLiteral("download incomplete"));
    if (reply_->error() != QNetworkReply::NoError)
        return end(UpdateDownloadResult::Outcome::failed, reply_->errorString());
    if (received_ < limits_.minimumBytes) return end(UpdateDownloadResult::Outcome::failed, QStringLiteral("download too small"));
    end(UpdateDownloadResult::Outcome::complete, {});
}

void UpdateDownload::end(UpdateDownloadResult::Outcome outcome, const QString& error) {
    if (ended_) return;
    ended_ = true;
    // Shared, because a signal argument must be copyable and the result owns its file through a
    // `unique_ptr`.
    auto result = std::make_shared<UpdateDownloadResult>();
    result->outcome = outcome;
    result->error = error;
    if (file_) {
        if (outcome == UpdateDownloadResult::Outcome::complete)
            result->file = std::move(file_);
        else
            file_->discard();  // nothing partial is left behind
    }
    // Deleted later, because this usually runs inside the reply's own `finished` signal. Clearing
    // the pointer keeps the destructor from aborting it afterwards.
    if (reply_) reply_->deleteLater();
    reply_ = nullptr;
    emit finished(result);
}
