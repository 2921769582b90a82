// One 1080p programme frame as the studio composes it, and the 1080p pixel conversions.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/core.h"
#include "hollin.h"
#include "video/compositor.h"
#include "video/compositor_seam.h"
#include "video/pixel_convert.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The compositor's time for this benchmark: it stands still between frames and moves only where
// the loop below assigns it.
double gNowS = 10.0;
double benchClock() { return gNowS; }

// Builds tightly packed RGBA whose colours wrap every 256 pixels through the narrowing casts: the
// pixel at x 300, y 10 holds 44, 10, 54. One alpha covers the whole picture, and the colours are
// not multiplied by it.
std::vector<uint8_t> gradient(int w, int h, uint8_t alpha) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x + y);
            p[3] = alpha;
        }
    }
    return px;
}

// Builds a whole show once, outside the timed loop, so that the figure covers composing alone and
// not the making or pushing of pictures.
void BM_ComposeProgramme1080p(benchmark::State& state) {
    video_set_clock(&benchClock);
    video_start_threadless(kWidth, kHeight, 60);
    const int scene = qmx_scene_create("show");

    // Full-frame camera (I420) drawn one to one.
    const int camera = qmx_source_create(0, "camera");
    // I420 halves the chroma in both directions, so against 2,073,600 luma bytes U and V take
    // 518,400 each, with rows of 960 bytes.
    std::vector<uint8_t> y(kWidth * kHeight, 120), u(kWidth / 2 * kHeight / 2, 100), v(kWidth / 2 * kHeight / 2, 150);
    qmx_source_push_i420(camera, y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2, kWidth, kHeight, 0);
    qmx_scene_add_layer(scene, camera, 0, 0, 1, 1, 1, 0);

    // 1280 x 720 picture-in-picture with crop and rounded corners.
    const int pip = qmx_source_create(3, "pip");
    const std::vector<uint8_t> pipPx = gradient(1280, 720, 255);
    qmx_source_push_rgba(pip, pipPx.data(), 1280, 720, 0, 0, 0);
    // Position and size are fractions of the programme: 0.35 each way is 672 x 378, so this layer
    // is also scaled down.
    const int pipLayer = qmx_scene_add_layer(scene, pip, 0.6f, 0.05f, 0.35f, 0.35f, 1, 1);
    qmx_layer_set_crop(scene, pipLayer, 0.05f, 0.05f, 0.05f, 0.05f);
    qmx_layer_set_radius(scene, pipLayer, 0.1f);

    // Straight-alpha lower third.
    const int lower = qmx_source_create(3, "lower third");
    const std::vector<uint8_t> lowerPx = gradient(1920, 200, 180);
    qmx_source_push_rgba(lower, lowerPx.data(), 1920, 200, 0, 0, 0);
    // Dividing the height by kHeight gives 200 output rows, so the 1920 x 200 picture needs no
    // scaling.
    qmx_scene_add_layer(scene, lower, 0, 0.7f, 1, 200.0f / kHeight, 1, 0);

    // Scrolling ticker strip.
    const int ticker = qmx_source_create(3, "ticker");
    const std::vector<uint8_t> tickerPx = gradient(4000, 60, 255);
    qmx_source_push_rgba(ticker, tickerPx.data(), 4000, 60, 0, 0, 0);
    qmx_source_set_scroll(ticker, 120.0f, 1);
    // 4000 / 1920 is about 2.08 programme widths: the strip keeps its own pixel size, runs past
    // the right edge and fills the bottom 60 rows.
    qmx_scene_add_layer(scene, ticker, 0, 1.0f - 60.0f / kHeight, 4000.0f / kWidth, 60.0f / kHeight, 1, 0);

    // Overlay scene: a logo bug.
    const int logo = qmx_source_create(3, "logo");
    const std::vector<uint8_t> logoPx = gradient(256, 256, 200);
    qmx_source_push_rgba(logo, logoPx.data(), 256, 256, 0, 0, 0);
    qmx_scene_add_layer(QMX_SCENE_OVERLAY, logo, 0.02f, 0.03f, 0.08f, 0.14f, 0.9f, 1);

    qmx_program_set(scene, 0, 0);
    Compositor& c = video_compositor();
    for (auto _ : state) {
        // Puts the clock at the very moment the next frame is due, so each tick has a frame to
        // compose and no iteration waits for real time.
        gNowS = c.loop.nextFrameS;
        video_tick();
    }
    // The compositor stops while benchClock is still installed; only then is the clock taken away.
    compositor_stop();
    video_set_clock(nullptr);
}
BENCHMARK(BM_ComposeProgramme1080p)->Unit(benchmark::kMillisecond);

void BM_RgbaToI420_1080p(benchmark::State& state) {
    const std::vector<uint8_t> rgba = gradient(kWidth, kHeight, 255);
    std::vector<uint8_t> y(kWidth * kHeight), u(kWidth / 2 * kHeight / 2), v(kWidth / 2 * kHeight / 2);
    for (auto _ : state) {
        rgba_to_i420(rgba.data(), kWidth * 4, kWidth, kHeight, y.data(), kWidth, u.data(), v.data(), kWidth / 2);
        // Makes the compiler treat the output as read, so that the conversion's writes cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RgbaToI420_1080p)->Unit(benchmark::kMillisecond);

void BM_I420ToNv12_1080p(benchmark::State& state) {
    std::vector<uint8_t> y(kWidth * kHeight, 1), u(kWidth / 2 * kHeight / 2, 2), v(kWidth / 2 * kHeight / 2, 3);
    // NV12 interleaves U and V: 960 pairs make a 1920-byte row, hence the full-width stride and
    // half as many bytes as luma.
    std::vector<uint8_t> outY(kWidth * kHeight), outUv(kWidth * kHeight / 2);
    for (auto _ : state) {
        i420_to_nv12(y.data(), kWidth, u.data(), v.data(), kWidth / 2, kWidth, kHeight, outY.data(), kWidth,
                     outUv.data(), kWidth);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_I420ToNv12_1080p)->Unit(benchmark::kMillisecond);

void BM_Nv12ToRgba_1080p(benchmark::State& state) {
    std::vector<uint8_t> y(kWidth * kHeight, 120), uv(kWidth * kHeight / 2, 128), rgba(kWidth * kHeight * 4);
    // The third plane is null with stride 0 because NV12 keeps both chroma channels in the second.
    // The picture only points into the vectors, which must outlive it.
    YuvPicture picture{y.data(), kWidth, uv.data(), kWidth, nullptr, 0, ChromaLayout::Nv12, kWidth, kHeight};
    for (auto _ : state) {
        yuv_to_rgba(picture, rgba.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Nv12ToRgba_1080p)->Unit(benchmark::kMillisecond);

}  // namespace
