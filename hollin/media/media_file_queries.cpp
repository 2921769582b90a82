// Questions about a video file that open it briefly with a reader of their own, beside the
// player and without its lock: the duration, and a thumbnail picture at a given time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "hollin.h"
#include "platform/media/media_reader.h"

extern "C" {

QMX_API double qmx_media_probe_duration(const char* path) {
    if (!path) return -1.0;
    std::unique_ptr<MediaReader> reader = MediaReader::open(path, false);
    return reader ? reader->durationS() : -1.0;
}

QMX_API int qmx_media_thumbnail(const char* path, double seconds, uint8_t* rgba, int w, int h) {
    if (!path || !rgba || w < 1 || h < 1) return -1;
    std::unique_ptr<MediaReader> reader = MediaReader::open(path, false);
    if (!reader || reader->width() < 1 || reader->height() < 1) return -2;
    if (seconds > 0.0 && !reader->seek(seconds)) return -3;

    double timeS = 0.0;
    if (reader->readPicture(timeS) != MediaRead::Ok) return -3;
    std::vector<uint8_t> picture;
    if (!reader->pictureRgba(picture)) return -3;
    const int width = reader->width();
    const int height = reader->height();

    // Nearest picture pixel for every thumbnail pixel, rows top to bottom.
    for (int y = 0; y < h; ++y) {
        const int64_t row = static_cast<int64_t>(y) * height / h;
        const uint8_t* src = picture.data() + row * width * 4;
        uint8_t* dst = rgba + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const int64_t column = static_cast<int64_t>(x) * width / w;
            dst[x * 4 + 0] = src[column * 4 + 0];
            dst[x * 4 + 1] = src[column * 4 + 1];
            dst[x * 4 + 2] = src[column * 4 + 2];
            dst[x * 4 + 3] = 255;
        }
    }
    return 0;
}

}  // extern "C"
