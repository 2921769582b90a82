/*
 * Judges pictures by how much of an area has a certain colour, not by comparing them with a stored
 * image, so scaling and lossy encoding do not upset the result. share() does the counting, and
 * each shows… function sets its areas and thresholds on top of it. They take fractions of the
 * picture, so a monitor's image and a small frame from decodedFrames() go through the same tests.
 */
#include "pictures.h"

#include <QProcess>
#include <algorithm>
#include <cstdlib>

namespace e2e {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

bool near(QRgb pixel, QRgb wanted, int tolerance) {
    return std::abs(qRed(pixel) - qRed(wanted)) <= tolerance && std::abs(qGreen(pixel) - qGreen(wanted)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(wanted)) <= tolerance;
}

// The tolerance holds for each channel separately: the card is 30, 136, 229, so red may reach 75,
// green run from 91 to 181, and blue start at 184.
bool cardBlue(QRgb pixel) { return near(pixel, kCardBlue, 45); }

// The lower third's accent, #FFBF00, after the encoder's colour round trip.
bool amber(QRgb pixel) {
    // The accent itself is 255, 191, 0. The upper bound on green keeps pure yellow out, the one on
    // blue keeps white out.
    return qRed(pixel) > 200 && qGreen(pixel) > 140 && qGreen(pixel) < 220 && qBlue(pixel) < 90;
}

}  // namespace

double share(const QImage& picture, const QRectF& area, const std::function<bool(QRgb)>& test) {
    if (picture.isNull()) return 0.0;
    // Four bytes a pixel, which the cast of each line to QRgb below relies on.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // The far edges are exclusive: 0.75 to 0.93 of a 320-pixel width covers columns 240 to 296.
    const int x0 = std::clamp(int(area.left() * image.width()), 0, image.width());
    const int x1 = std::clamp(int(area.right() * image.width()), 0, image.width());
    const int y0 = std::clamp(int(area.top() * image.height()), 0, image.height());
    const int y1 = std::clamp(int(area.bottom() * image.height()), 0, image.height());
    qint64 passed = 0;
    qint64 total = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
            ++total;
            if (test(line[x])) ++passed;
        }
    }
    // An area that holds no pixels gives 0 instead of a division by zero.
    return total ? double(passed) / double(total) : 0.0;
}

bool showsPictureInPicture(const QImage& picture) {
    // The inset covers 70–97 % across and 66–96 % down; look well inside and well outside it.
    return share(picture, QRectF(0.05, 0.05, 0.55, 0.5), cardBlue) > 0.8 &&
           share(picture, QRectF(0.75, 0.70, 0.18, 0.22), cardBlue) < 0.5;
}

bool showsLowerThird(const QImage& picture) {
    // The strap's accent is small: at 320×180 the area has 208 × 72 = 14976 pixels, of which 45
    // amber ones suffice.
    return share(picture, QRectF(0.0, 0.6, 0.65, 0.4), amber) > 0.003;
}

bool showsVerse(const QImage& picture) {
    const QRectF all(0, 0, 1, 1);
    // The slide's background is a warm near-black (#0A0704 darkening downwards); the holding
    // screens' navy is as dark but blue.
    const double dark = share(picture, all, [](QRgb p) {
        return std::max({qRed(p), qGreen(p), qBlue(p)}) <= 50 && qBlue(p) <= qRed(p) + 6;
    });
    const double light = share(picture, all, [](QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}) >= 190; });
    return dark > 0.6 && light > 0.004 && share(picture, all, cardBlue) < 0.01;
}

QList<QImage> decodedFrames(const QString& path) {
    QList<QImage> frames;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-vf",
                                            QStringLiteral("fps=2,scale=%1:%2").arg(kWidth).arg(kHeight), "-f",
                                            "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return frames;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(kWidth) * kHeight * 3;
    // A frame is 320 × 180 × 3 = 172800 bytes; an incomplete one at the end is left out.
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        QImage frame(reinterpret_cast<const uchar*>(bytes.constData() + at), kWidth, kHeight, kWidth * 3,
                     QImage::Format_RGB888);
        // The copy is needed because `frame` only points into `bytes`, which is gone after the
        // return.
        frames.append(frame.copy());
    }
    return frames;
}

}  // namespace e2e
