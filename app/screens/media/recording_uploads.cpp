/*
 * Keeps a map from file path to fraction done for the uploads under way. start adds the entry,
 * progress reports update it and the end of the upload removes it, with changed emitted after each
 * step.
 */
#include "screens/media/recording_uploads.h"

#include "screens/media/recordings_model.h"

#include <QPointer>

RecordingUploads::RecordingUploads(std::function<PanelApi()> makeApi, QObject* parent)
    : QObject(parent), makeApi_(std::move(makeApi)) {}

void RecordingUploads::start(const QString& path, qint64 channelId, const QString& channelName) {
    if (progress_.contains(path)) return;
    progress_.insert(path, 0.0);
    emit changed();
    QPointer<RecordingUploads> self(this);
    // The upload can outlive this object, hence the guarded pointer. A report arriving after the
    // end is dropped, because operator[] would add the entry again.
    auto onProgress = [self, path](double fraction) {
        if (!self || !self->progress_.contains(path)) return;
        self->progress_[path] = fraction;
        emit self->changed();
    };
    makeApi_().uploadRecording(channelId, path, onProgress).then(this, [this, path, channelName](QFuture<qint64> done) {
        // Removed before finished is emitted, so a slot already sees the file as not uploading.
        progress_.remove(path);
        try {
            done.waitForFinished();  // rethrows the upload's failure
            // A cancelled future ends without a result and without an exception, so it is turned
            // into a failure here.
            if (done.resultCount() == 0) throw ApiException(QStringLiteral("The upload was cancelled."));
            emit finished(path, recordings_screen::uploadedText(channelName), false);
        } catch (...) {
            emit finished(path, recordings_screen::uploadFailedText(std::current_exception()), true);
        }
        emit changed();
    });
}
