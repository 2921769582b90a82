/*
 * Has ffmpeg encode a test picture and a tone into two files, then cuts the results into the
 * pieces an encoder would hand over one at a time. makeMediaFixture drives the work: runProgram
 * produces an Annex B file and an ADTS file, and the two split functions fill one MediaFixture
 * from them. The encoder options and the splitters go together, since the video is cut at
 * delimiters that ffmpeg is told to insert.
 */
#include "media_fixtures.h"

#include "services/streaming/h264.h"

#include <QFile>
#include <QProcess>

int runProgram(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err)
{
    QProcess process;
    process.start(program, args);
    // A failed start or a timeout returns before out and err are filled, so the caller's buffers
    // keep what they held.
    if (!process.waitForStarted(10000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    // A crash also answers -1, because the exit code means nothing unless the program ended
    // normally.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void splitAccessUnits(const QByteArray& stream, MediaFixture& fixture)
{
    // The stream carries access unit delimiters, so each one opens the next unit.
    AccessUnit current;
    for (QByteArrayView unit : H264::splitAnnexB(stream)) {
        // The first delimiter finds current empty and pushes nothing; without that check the list
        // would begin with an empty unit.
        if (H264::nalType(unit) == H264::kAccessUnitDelimiter && !current.annexB.isEmpty()) {
            fixture.video.push_back(current);
            current = AccessUnit();
        }
        current.annexB.append(QByteArray("\x00\x00\x00\x01", 4));
        current.annexB.append(unit);
        if (H264::nalType(unit) == H264::kIdr)
            current.idr = true;
    }
    if (!current.annexB.isEmpty())
        fixture.video.push_back(current);
}

bool splitAdts(const QByteArray& stream, MediaFixture& fixture)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
    const qsizetype size = stream.size();
    qsizetype pos = 0;
    // Seven bytes is the shortest ADTS header. A shorter tail leaves pos below size, which the
    // final return answers as false.
    while (size - pos >= 7) {
        if (bytes[pos] != 0xFF || (bytes[pos + 1] & 0xF0) != 0xF0)
            return false;
        const bool hasCrc = (bytes[pos + 1] & 1) == 0;
        const int objectType = (bytes[pos + 2] >> 6) + 1;
        const int rateIndex = (bytes[pos + 2] >> 2) & 0xF;
        const int channelConfig = ((bytes[pos + 2] & 1) << 2) | (bytes[pos + 3] >> 6);
        const int frameLength = ((bytes[pos + 3] & 3) << 11) | (bytes[pos + 4] << 3) | (bytes[pos + 5] >> 5);
        const int headerLength = hasCrc ? 9 : 7;
        if (frameLength < headerLength || pos + frameLength > size)
            return false;
        if (fixture.audioConfig.isEmpty()) {
            const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
            // Packs 5 bits of object type, 4 of rate index and 4 of channels. Type 2, index 3
            // (48,000 Hz) and 2 channels give 0x1000 | 0x180 | 0x10 = 0x1190, stored high byte
            // first.
            const uint16_t config = uint16_t((objectType << 11) | (rateIndex << 7) | (channelConfig << 3));
            fixture.audioConfig = QByteArray(1, char(config >> 8)) + QByteArray(1, char(config & 0xFF));
            fixture.sampleRate = rateIndex < 13 ? rates[rateIndex] : 0;
            fixture.channels = channelConfig;
        }
        fixture.audioFrames.push_back(stream.mid(pos + headerLength, frameLength - headerLength));
        pos += frameLength;
    }
    return pos == size;
}

} // namespace

MediaFixture makeMediaFixture(const QString& dir, int seconds, int gopFrames, int videoKbps)
{
    MediaFixture fixture;
    const QString videoPath = dir + QStringLiteral("/video.h264");
    const QString audioPath = dir + QStringLiteral("/audio.aac");
    QByteArray err;
    // No B-frames, so decoding order is display order. The equal -g and -keyint_min, with scene
    // cuts off, put key frames exactly gopFrames apart, and tests count on those positions.
    QStringList videoArgs = {
        "-v", "error", "-y", "-f", "lavfi", "-i",
        QStringLiteral("testsrc2=size=320x240:rate=30:duration=%1").arg(seconds),
        "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", QString::number(gopFrames),
        "-keyint_min", QString::number(gopFrames), "-sc_threshold", "0", "-pix_fmt", "yuv420p"};
    if (videoKbps > 0) {
        const QString rate = QStringLiteral("%1k").arg(videoKbps);
        videoArgs << "-b:v" << rate << "-maxrate" << rate << "-bufsize" << QStringLiteral("%1k").arg(videoKbps / 2);
    }
    videoArgs << "-bsf:v" << "h264_metadata=aud=insert" << "-f" << "h264" << videoPath;
    if (runProgram("ffmpeg", videoArgs, nullptr, &err) != 0) {
        fixture.error = QStringLiteral("ffmpeg video: ") + QString::fromUtf8(err);
        return fixture;
    }
    const QStringList audioArgs = {
        "-v", "error", "-y", "-f", "lavfi", "-i",
        QStringLiteral("sine=frequency=500:sample_rate=48000:duration=%1").arg(seconds),
        "-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "adts", audioPath};
    if (runProgram("ffmpeg", audioArgs, nullptr, &err) != 0) {
        fixture.error = QStringLiteral("ffmpeg audio: ") + QString::fromUtf8(err);
        return fixture;
    }
    splitAccessUnits(readAll(videoPath), fixture);
    if (!splitAdts(readAll(audioPath), fixture))
        fixture.error = QStringLiteral("malformed ADTS stream");
    // An empty stream passes splitAdts, as pos and size are both 0, so it is caught here.
    if (fixture.video.empty() || fixture.audioFrames.empty())
        fixture.error = QStringLiteral("empty fixture");
    return fixture;
}
