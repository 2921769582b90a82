/*
 * Feeds one Mp4Writer and gathers its outcome. open() hands out a recorder only around a writer
 * that has opened its file, so the other methods pass straight through without checking the
 * pointer. finish() closes the file and collects what the worker needs to choose between
 * "recordDone" and "recordError".
 */
#include "services/streaming/broadcast_recorder.h"

#include <utility>

BroadcastRecorder::BroadcastRecorder(std::unique_ptr<Mp4Writer> writer)
    : writer(std::move(writer))
{
}

std::unique_ptr<BroadcastRecorder> BroadcastRecorder::open(const QString& path, int width, int height, int fps, int sr,
                                                           int ch, QString* errorOut, QString* reasonOut)
{
    auto writer = std::make_unique<Mp4Writer>(path, width, height, fps, sr, ch);
    if (!writer->open()) {
        if (errorOut)
            *errorOut = writer->error();
        if (reasonOut)
            *reasonOut = writer->reason();
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<BroadcastRecorder>(new BroadcastRecorder(std::move(writer)));
}

bool BroadcastRecorder::setAvcC(const QByteArray& record)
{
    return writer->setAvcC(record);
}

bool BroadcastRecorder::setAudioConfig(const QByteArray& config)
{
    return writer->setAudioConfig(config);
}

bool BroadcastRecorder::addVideo(QByteArrayView body, int64_t dtsUs, bool key, int64_t ptsUs)
{
    return writer->addVideo(body, dtsUs, key, ptsUs);
}

bool BroadcastRecorder::addAudio(QByteArrayView frame, int64_t tsUs)
{
    return writer->addAudio(frame, tsUs);
}

BroadcastRecorder::Result BroadcastRecorder::finish()
{
    Result result;
    result.path = writer->path();
    result.seconds = writer->secondsSinceOpen();
    // Closing writes the last fragment, so the size, the error and the kept seconds are read after
    // it; read earlier they would miss that fragment or its failure.
    result.ok = writer->close();
    result.bytes = writer->bytes();
    result.error = writer->error();
    result.reason = writer->reason();
    result.keptSeconds = writer->keptSeconds();
    result.removed = writer->removed();
    result.started = writer->hasHeader();
    return result;
}
