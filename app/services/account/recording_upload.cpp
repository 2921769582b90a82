// The resumable upload of a recording: init (the panel says how much it already holds), chunks
// of at most 8 MiB at the offsets the panel confirms, then finalize into "/recordings".
#include "services/account/api_client.h"

#include "services/account/ordered_json.h"
#include "services/account/panel_answer.h"
#include "services/account/upload_fingerprint.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <algorithm>

// One upload, run as a chain of callbacks with one request under way at a time: `start`, then
// `nextChunk` and `advance` in turn until the offset reaches the size, then `finalize`. An error
// at any step goes to `fail`, which ends the chain. Each callback holds a shared pointer to the
// object, which keeps it alive between steps, so it must be created through `std::make_shared`.
class RecordingUpload : public std::enable_shared_from_this<RecordingUpload> {
public:
    RecordingUpload(const PanelApi& api, qint64 channelId, const QString& filePath, std::function<void(double)> progress)
        : api_(api), channelId_(channelId), file_(filePath), progress_(std::move(progress)) {
        promise_.start();
    }

    QFuture<qint64> future() { return promise_.future(); }

    void start() {
        const QFileInfo info(file_.fileName());
        if (!info.isFile()) return fail(std::make_exception_ptr(ApiException(QStringLiteral("Cannot read the recording: %1 does not exist.").arg(info.fileName()))));
        // The size is fixed here for the whole upload: it is announced at init and finalize, and
        // it bounds the offsets and the progress.
        sizeBytes_ = info.size();
        name_ = info.fileName();
        const qint64 modifiedMs = info.lastModified().toMSecsSinceEpoch();
        // Made from name, size and modification time, not from the content. The same value goes
        // with init, every chunk and finalize.
        fingerprint_ = uploadFingerprint(uploadFingerprintSource(name_, sizeBytes_, modifiedMs));

        OrderedJsonObject body;
        body.add(QStringLiteral("fingerprint"), fingerprint_);
        body.add(QStringLiteral("name"), name_);
        body.add(QStringLiteral("size"), sizeBytes_);
        auto self = shared_from_this();
        api_.send("POST", path(QStringLiteral("init")), api_.headers(true), body.toJson(), api_.limits_.requestTimeoutMs,
                  [self](const HttpAnswer* answer, std::exception_ptr error) {
                      if (error) return self->fail(error);
                      self->api_.decodeInBackground(*answer, false, [self](const QJsonObject& object, std::exception_ptr error) {
                          if (error) return self->fail(error);
                          try {
                              // Resumes where the panel stands: with 16 of 20 MiB held, only the
                              // last 4 MiB are sent. Without "received" the upload starts at byte
                              // 0.
                              self->offsetBytes_ = self->clamp(panel_answer::wholeOr(object, QStringLiteral("received"), 0));
                          } catch (...) {
                              return self->fail(std::current_exception());
                          }
                          // Starts at the resumed offset, so bytes held from an earlier run don't
                          // count as movement.
                          self->furthestBytes_ = self->offsetBytes_;
                          if (!self->file_.open(QIODevice::ReadOnly))
                              return self->fail(std::make_exception_ptr(ApiException(
                                  QStringLiteral("Cannot read the recording: %1").arg(self->file_.errorString()))));
                          self->nextChunk();
                      });
                  });
    }

private:
    QString path(const QString& step) const {
        return QStringLiteral("channels/%1/upload/%2").arg(channelId_).arg(step);
    }
    // Keeps the panel's count inside the file, so a negative or too large number can neither break
    // the seek nor push the offset past the end.
    qint64 clamp(qint64 received) const { return std::clamp<qint64>(received, 0, sizeBytes_); }

    void nextChunk() {
        // An empty file, or one the panel already holds in full, goes straight to finalize without
        // a chunk.
        if (offsetBytes_ >= sizeBytes_) {
            file_.close();
            return finalize();
        }
        // Never more than the size announced at init, even if the file has grown since.
        const qint64 want = std::min(api_.limits_.chunkBytes, sizeBytes_ - offsetBytes_);
        QByteArray chunk;
        // A failed seek leaves the chunk empty, so it ends in the same error as a failed read.
        if (file_.seek(offsetBytes_)) chunk = file_.read(want);
        if (chunk.isEmpty())
            return fail(std::make_exception_ptr(ApiException(
                QStringLiteral("Cannot read the recording at byte %1: the file is shorter than before or unreadable.").arg(offsetBytes_))));

        HttpHeaders headers;
        headers.append(HttpHeader("Accept", "application/json"));
        if (api_.token_) headers.append(HttpHeader("Authorization", "Bearer " + api_.token_->toUtf8()));
        headers.append(HttpHeader("User-Agent", PanelApi::kUserAgent));
        headers.append(HttpHeader("Content-Type", "application/octet-stream"));
        headers.append(HttpHeader("X-Upload-Fingerprint", fingerprint_.toLatin1()));
        headers.append(HttpHeader("X-Upload-Offset", QByteArray::number(offsetBytes_)));
        // The read may give less than was asked for, so the real length is kept for working out
        // the next offset.
        const qint64 sentBytes = chunk.size();
        auto self = shared_from_this();
        api_.client_->send(QUrl(api_.endpoint(path(QStringLiteral("chunk")))), "POST", headers, chunk,
                           api_.limits_.chunkTimeoutMs, [self, sentBytes](const HttpAnswer& answer) {
            // This request goes to the HTTP client directly, so a transport failure arrives inside
            // the answer and has to be sorted out before decoding.
            if (answer.failure != HttpFailure::none)
                return self->fail(std::make_exception_ptr(HttpClientError(answer.failureText)));
            self->api_.decodeInBackground(answer, true, [self, sentBytes](const QJsonObject& object, std::exception_ptr error) {
                if (error) return self->fail(error);
                try {
                    // An answer without "received" counts as having accepted the whole chunk.
                    const qint64 next = panel_answer::wholeOr(object, QStringLiteral("received"), self->offsetBytes_ + sentBytes);
                    self->advance(self->clamp(next));
                } catch (...) {
                    return self->fail(std::current_exception());
                }
                // The size is above 0 here, since a chunk was sent. The value follows the panel's
                // count, 8 of 20 MiB giving 0.4, and can go down when the panel steps back.
                if (self->progress_) self->progress_(double(self->offsetBytes_) / double(self->sizeBytes_));
                self->nextChunk();
            });
        }, api_.limits_.answerBytes);
    }

    // Moves to the panel's count; a count that does not pass the furthest point reached counts
    // as a stalled chunk, and too many in a row end the upload.
    void advance(qint64 nextBytes) {
        // The offset may move backwards, and regaining lost ground is still a stall. With 16 MiB
        // as the furthest point, a count of 8 is the first stall and 16 again the second; 24
        // resets the counter. A panel that swings between two counts therefore cannot keep the
        // upload going forever.
        offsetBytes_ = nextBytes;
        if (nextBytes > furthestBytes_) {
            furthestBytes_ = nextBytes;
            stalledChunks_ = 0;
            return;
        }
        // Thrown inside the chunk callback, which catches it and hands it to `fail`.
        if (++stalledChunks_ >= api_.limits_.maxStalledChunks)
            throw ApiException(QStringLiteral("The upload is not moving forward: the panel did not accept the data. Try again later."));
    }

    // Repeats the fingerprint, name and size sent at init. Reached only once the offset equals the
    // size and the file is closed.
    void finalize() {
        OrderedJsonObject body;
        body.add(QStringLiteral("fingerprint"), fingerprint_);
        body.add(QStringLiteral("name"), name_);
        body.add(QStringLiteral("size"), sizeBytes_);
        body.add(QStringLiteral("folder"), QString::fromLatin1(PanelApi::kUploadFolder));
        auto self = shared_from_this();
        api_.send("POST", path(QStringLiteral("finalize")), api_.headers(true), body.toJson(), api_.limits_.requestTimeoutMs,
                  [self](const HttpAnswer* answer, std::exception_ptr error) {
                      if (error) return self->fail(error);
                      self->api_.decodeInBackground(*answer, false, [self](const QJsonObject& object, std::exception_ptr error) {
                          if (error) return self->fail(error);
                          try {
                              // The future's result is the panel's asset id, or 0 when the answer
                              // names none.
                              self->promise_.addResult(panel_answer::wholeOr(object, QStringLiteral("asset_id"), 0));
                          } catch (...) {
                              return self->fail(std::current_exception());
                          }
                          self->promise_.finish();
                      });
                  });
    }

    // Ends the future with the error. Callers return right after it, so no further step starts and
    // the promise is finished once.
    void fail(std::exception_ptr error) {
        file_.close();
        promise_.setException(error);
        promise_.finish();
    }

    PanelApi api_;  // shares the HTTP client, so the steps reuse its connections
    qint64 channelId_ = 0;
    QFile file_;
    // May be empty; it is tested before each call.
    std::function<void(double)> progress_;
    QPromise<qint64> promise_;
    qint64 sizeBytes_ = 0;
    QString name_;
    QString fingerprint_;
    qint64 offsetBytes_ = 0;
    qint64 furthestBytes_ = 0;
    int stalledChunks_ = 0;
};

QFuture<qint64> PanelApi::uploadRecording(qint64 channelId, const QString& filePath, std::function<void(double)> progress) {
    auto upload = std::make_shared<RecordingUpload>(*this, channelId, filePath, std::move(progress));
    // Taken before the start, which can fail at once; the error then already waits in the future.
    // After the return, only the pending callbacks hold the upload.
    QFuture<qint64> future = upload->future();
    upload->start();
    return future;
}
