#pragma once

// Real H.264 and AAC made by the ffmpeg command line at test time.

#include <QByteArray>
#include <QString>

#include <vector>

struct AccessUnit {
    QByteArray annexB;  // one access unit with its start codes, as an encoder emits it
    bool idr = false;
};

struct MediaFixture {
    std::vector<AccessUnit> video;       // 30 frames a second
    std::vector<QByteArray> audioFrames;  // raw AAC, 1024 samples each
    QByteArray audioConfig;              // AudioSpecificConfig
    int sampleRate = 0;
    int channels = 0;
    QString error;  // set when the fixture could not be made
};

// seconds of 320x240 testsrc2 at 30 fps, a key frame every gopFrames, and a 48 kHz stereo tone.
// videoKbps caps the video's own rate (0: the encoder's default quality, near 850 kbps).
MediaFixture makeMediaFixture(const QString& dir, int seconds, int gopFrames, int videoKbps = 0);

// Runs a program; answers its exit code (-1 when it could not start) and fills stdout/stderr.
int runProgram(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err);
