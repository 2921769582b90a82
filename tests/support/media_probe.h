// What ffprobe reads in a media file: its codecs, picture size, length, and on request the
// number of decoded video frames and whether the first video packet is a key frame.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

struct MediaProbe {
    bool ok = false;  // ffprobe read the file
    QStringList codecs;
    int width = 0;
    int height = 0;
    double seconds = 0.0;
    int videoFrames = 0;               // with countFrames only
    bool firstVideoPacketKey = false;  // with firstPacket only
};

inline MediaProbe probeMedia(const QString& path, bool countFrames = false, bool firstPacket = false) {
    MediaProbe out;
    QStringList arguments{"-v", "error", "-of", "json", "-show_streams", "-show_format"};
    if (countFrames) arguments << "-count_frames";
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), arguments << path);
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return out;
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue& value : root.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        out.codecs << stream.value("codec_name").toString();
        if (stream.value("codec_type").toString() == "video") {
            out.width = stream.value("width").toInt();
            out.height = stream.value("height").toInt();
            out.videoFrames = stream.value("nb_read_frames").toString().toInt();
        }
    }
    out.seconds = root.value("format").toObject().value("duration").toString().toDouble();

    if (firstPacket) {
        QProcess packets;
        packets.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                                  "-read_intervals", "%+#1", "-of", "csv=p=0", path});
        if (!packets.waitForFinished(60000) || packets.exitCode() != 0) return out;
        out.firstVideoPacketKey = packets.readAllStandardOutput().trimmed().startsWith('K');
    }
    out.ok = true;
    return out;
}
