#include "core_programme.h"

#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_library.h"

namespace {

QByteArray movingPicture(int frame, int width, int height) {
    QByteArray rgba(width * height * 4, '\0');
    const int barX = (frame * 8) % width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* px = rgba.data() + (y * width + x) * 4;
            const bool bar = x >= barX && x < barX + width / 8;
            px[0] = char(bar ? 230 : 30 + (y * 80) / height);
            px[1] = char(bar ? 200 : 70);
            px[2] = char(bar ? 40 : 120);
            px[3] = char(255);
        }
    }
    return rgba;
}

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;

}  // namespace

bool CoreProgramme::start(int width, int height, int fps, QString* error) {
    static bool started = false;
    try {
        if (!started) {
            QString library = qEnvironmentVariable("HOLLIN_LIBRARY");
#ifdef FENNIX_HOLLIN_LIBRARY
            if (library.isEmpty()) library = QStringLiteral(FENNIX_HOLLIN_LIBRARY);
#endif
            HollinLibrary::usePath(library);
            if (!Hollin::init(width, height, fps)) {
                *error = QStringLiteral("the core did not start: ") + Hollin::audioError();
                return false;
            }
            started = true;
        }
        if (source < 0) {
            source = Hollin::sourceCreate(SourceKind::overlay, QStringLiteral("moving picture"));
            const int scene = Hollin::sceneCreate(QStringLiteral("programme"));
            if (source < 0 || scene < 0 || Hollin::sceneAddLayer(scene, source, LayerFit::stretch) < 0 ||
                !Hollin::programSet(scene)) {
                *error = QStringLiteral("the programme scene could not be made");
                return false;
            }
        }
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    timer.setTimerType(Qt::PreciseTimer);
    if (!connected) {
        QObject::connect(&timer, &QTimer::timeout, this, [this] { push(); });
        connected = true;
    }
    clock.start();
    timer.start(10);
    return true;
}

void CoreProgramme::push() {
    const qint64 nowMs = clock.elapsed();
    int steps = 0;
    while (qint64(frame) * 1000 / 30 <= nowMs && steps++ < 3) {
        Hollin::sourcePushRgba(source, movingPicture(frame, kPictureWidth, kPictureHeight), kPictureWidth,
                               kPictureHeight);
        ++frame;
    }
    if (steps >= 3) frame = int(nowMs * 30 / 1000) + 1;  // a stalled loop catches up instead of bursting
}
