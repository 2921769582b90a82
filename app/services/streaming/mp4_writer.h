#pragma once

// Records the programme into one fragmented MP4 file: ftyp and a moov that
// announces fragments, then one moof+mdat per fragment, each written the
// moment it is complete and never rewritten. Track 1 is H.264 at 90 kHz,
// track 2 AAC at the audio sample rate.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <initializer_list>

class Mp4Writer {
public:
    Mp4Writer(const QString& path, int width, int height, int fps, int sr, int ch);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Creates the file. An existing file is never emptied: when the name is
    // taken, "-2", "-3"… is added before ".mp4" and path() reports the name used.
    bool open();

    // The H.264 decoder configuration record. Once the header is written, a
    // different record ends the recording (what is written stays playable) and
    // answers false with error() set; the file cannot describe a second one.
    bool setAvcC(const QByteArray& record);
    // The AAC AudioSpecificConfig; a change after the header ends the recording the same way.
    bool setAudioConfig(const QByteArray& config);

    // One 4-byte length-prefixed access unit with the encoder's times in microseconds.
    // Answers false once the recording has failed.
    bool addVideo(QByteArrayView data, int64_t dtsUs, bool key, int64_t ptsUs);
    // One raw AAC frame of 1024 samples per channel.
    bool addAudio(QByteArrayView data, int64_t tsUs);

    // Writes the last fragment and closes the file. Answers false when the
    // recording failed at any point; error() then says why. Closed before its
    // first key frame, the recording holds nothing: its empty file is removed
    // and close() answers false, as for a recording that never started.
    bool close();

    // A write that fails cuts the file back to the end of its last whole fragment
    // before it is closed, so that what it holds plays without an error. One that
    // fails before the first fragment is whole leaves nothing worth keeping: the
    // file is removed (removed() says so), its header with it.

    const QString& path() const { return filePath; }
    qint64 bytes() const { return bytesWritten; }
    bool isOpen() const { return file.isOpen(); }
    bool failed() const { return !errorText.isEmpty(); }
    // The recording failed before anything was saved, and its file is gone.
    bool removed() const { return fileRemoved; }
    // The header went in: the recording had taken its first frames.
    bool hasHeader() const { return headerWritten; }
    const QString& error() const { return errorText; }
    // Why the recording failed, in plain words ("no space left on the disk"); empty while it has not.
    const QString& reason() const { return reasonText; }
    // Seconds of programme the file holds in whole fragments, from its first frame.
    double keptSeconds() const { return double(keptUs) / 1000000.0; }
    // Local time the file was opened; invalid before that.
    const QDateTime& openedAt() const { return openedAtLocal; }
    // Whole milliseconds since the file was opened divided by 1000; 0.0 when never opened.
    double secondsSinceOpen() const;

    // The user's documents folder, "Quillon", "Recordings"; created with its
    // parents when missing. Empty with errorOut set when it cannot be created.
    static QString recordingsDir(QString* errorOut = nullptr);
    // "programme-2025-01-31T14-05-09.mp4" for that local time.
    static QString recordingFileName(const QDateTime& localTime);
    // A path in dir named for localTime that no file holds yet.
    static QString freeRecordingPath(const QString& dir, const QDateTime& localTime);
    // 0 when a new file can be made in dir, else the system error (errno) that refused it.
    static int folderWriteError(const QString& dir);

private:
    struct Sample {
        QByteArray data;
        int64_t dtsUs = 0;  // relative to baseUs
        int64_t ptsUs = 0;  // relative to baseUs
        bool sync = true;
    };

    bool ready() const;
    void maybeFlush(int64_t dtsUs, bool key);
    void flushFragment(bool key);
    bool writeHeader();
    void removeUnstarted();
    // Writes the boxes of one whole unit (the header, or a fragment's moof and mdat); when one
    // fails, what the unit wrote is cut off again and the recording fails.
    bool writeWhole(std::initializer_list<const QByteArray*> boxes);
    bool writeBytes(const QByteArray& box, int* errorOut);
    void failWrite(int error);
    void fail(const QString& message, const QString& reason);
    void endAfterConfigChange(const QString& what);

    QString filePath;
    int width = 0;
    int height = 0;
    int fps = 0;
    int sr = 0;
    int ch = 0;
    int aTimescale = 0;
    QFile file;
    QByteArray avcCRecord;    // empty while unknown
    QByteArray audioConfig;   // empty while unknown
    bool headerWritten = false;
    bool fileRemoved = false;
    uint32_t sequence = 1;
    qint64 bytesWritten = 0;
    qint64 keptBytes = 0;  // the file's end after the last whole unit
    int64_t keptUs = 0;    // the end of the last fragment written, relative to baseUs
    QDateTime openedAtLocal;
    QElapsedTimer openedClock;
    std::deque<Sample> videoQueue;
    std::deque<Sample> audioQueue;
    int64_t baseUs = -1;
    int64_t lastFlushUs = -1;
    QString errorText;
    QString reasonText;
};
