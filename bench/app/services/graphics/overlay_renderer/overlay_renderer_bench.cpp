// Drawing costs of the graphics the engine redraws most: a lower third's animation step at
// 1080p and the 1080p ticker strip.
#include "services/graphics/overlay_renderer/graphics_fonts.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QDir>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// Times three OverlayRenderer calls on the calling thread: a lower-third frame in each of six
// designs, a ticker strip with 1, 5 or 20 items, and a ticker heading. Each benchmark first calls
// ensureApplication(), which creates the one offscreen application and registers the fonts before
// any text is drawn; later calls do nothing.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "overlay_renderer_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QGuiApplication(argc, argv);
    // Without the variable, the folder is looked for under the working directory.
    const QString fonts = qEnvironmentVariable("FENNIX_SOURCE_DIR", QStringLiteral(".")) +
                          QStringLiteral("/.cache/fonts/space-grotesk");
    // If the folder is missing the run goes on without these fonts, so compare timings only
    // between runs that agree on this.
    if (QDir(fonts).exists()) overlay::registerGraphicsFonts(fonts);
    return created;
  }();
  (void)app;
}

void BM_LowerThirdStep(benchmark::State& state) {
  ensureApplication();
  // The benchmark's argument indexes this array, so DenseRange(0, 5) below has to match its six
  // entries.
  const char* designs[] = {"modern", "clean", "elegant", "gold", "guest", "event"};
  const QVariantMap source{{QStringLiteral("style"), QString::fromLatin1(designs[state.range(0)])},
                           {QStringLiteral("title"), QStringLiteral("Pastor John Mensah")},
                           {QStringLiteral("subtitle"), QStringLiteral("Senior pastor, Grace Chapel")},
                           {QStringLiteral("icon"), QStringLiteral("church")}};
  int step = 0;
  // Empty for the first step only; afterwards each call is handed the previous frame's buffer.
  QByteArray frame;
  for (auto _ : state) {
    // Step 0 gives 0.0, step 13 gives 0.52 and step 25 gives 1.0; step 26 starts again at 0.0.
    const double progress = double(step++ % 26) / 25.0;  // the 26 animation steps
    // As the animation draws it: into the memory of the frame before.
    frame = OverlayRenderer::lowerThirdFrame(source, 1920, 238, {}, progress, std::move(frame));
    benchmark::DoNotOptimize(frame.constData());
  }
  state.SetLabel(designs[state.range(0)]);
}
BENCHMARK(BM_LowerThirdStep)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_TickerStrip(benchmark::State& state) {
  ensureApplication();
  QVariantList items;
  for (int i = 0; i < int(state.range(0)); ++i) {
    items.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("News")},
                             {QStringLiteral("text"), QStringLiteral("Evening service starts at seven in the main hall %1").arg(i)}});
  }
  const QVariantMap source{{QStringLiteral("items"), items}};
  int width = 0;
  for (auto _ : state) {
    const TickerStrip strip = OverlayRenderer::ticker(source, 1920, 81);
    width = strip.w;
    benchmark::DoNotOptimize(strip.rgba.data());
  }
  // The source never changes within a run, so the last width stands for all iterations and relates
  // the time to the strip's size.
  state.counters["stripW"] = width;
}
BENCHMARK(BM_TickerStrip)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_TickerHeading(benchmark::State& state) {
  ensureApplication();
  for (auto _ : state) benchmark::DoNotOptimize(OverlayRenderer::tickerHeading(QStringLiteral("News"), 150, 81));
}
BENCHMARK(BM_TickerHeading)->Unit(benchmark::kMicrosecond);

}  // namespace
