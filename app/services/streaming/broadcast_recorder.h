#pragma once

// The broadcast worker's recording: one fragmented MP4 file fed with the packets of the
// programme. It keeps the file's outcome so that every recording ends in exactly one
// "recordDone" or "recordError".

#include "services/streaming/mp4_writer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class BroadcastRecorder {
public:
    struct Result {
        bool ok = false;
        QString path;
        int64_t bytes = 0;
        double seconds = 0.0;
        QString error;  // why the file is incomplete, when not ok
        QString reason;  // the same in plain words ("no space left on the disk")
        double keptSeconds = 0.0;  // programme the file holds in whole fragments
        bool removed = false;      // nothing could be saved: the file is gone
        bool started = false;      // the file took its header: the recording had begun
    };

    // Opens the file; none with errorOut (and reasonOut, in plain words) set when it cannot be written.
    static std::unique_ptr<BroadcastRecorder> open(const QString& path, int width, int height, int fps, int sr,
                                                   int ch, QString* errorOut, QString* reasonOut = nullptr);

    // Each answers false once the file has failed; error() then says why.
    bool setAvcC(const QByteArray& record);
    bool setAudioConfig(const QByteArray& config);
    bool addVideo(QByteArrayView body, int64_t dtsUs, bool key, int64_t ptsUs);
    bool addAudio(QByteArrayView frame, int64_t tsUs);

    // Writes the last fragment and closes the file.
    Result finish();

    QString path() const { return writer->path(); }
    int64_t bytes() const { return writer->bytes(); }
    double seconds() const { return writer->secondsSinceOpen(); }
    QString error() const { return writer->error(); }

private:
    explicit BroadcastRecorder(std::unique_ptr<Mp4Writer> writer);

    std::unique_ptr<Mp4Writer> writer;
};
