// The asynchronous forms: each runs its synchronous drawing on the program's graphics pool (a
// lower third's frame on the animation thread, decoding a picture file on the background pool).
// The arguments are copied into the task, so the caller may change or drop its own at once.
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/work/work_pools.h"

QFuture<DrawnFrame> OverlayRenderer::lowerThirdFrameAsync(const QVariantMap& source, int W, int h,
                                                          const QString& logoPath, double progress,
                                                          QByteArray reuse) {
  return work::inAnimation([=, reuse = std::move(reuse)]() mutable {
    return DrawnFrame(lowerThirdFrame(source, W, h, logoPath, progress, std::move(reuse)));
  });
}

QFuture<QByteArray> OverlayRenderer::tickerHeadingAsync(const QString& title, int w, int h) {
  return work::inGraphics([=] { return tickerHeading(title, w, h); });
}

QFuture<QByteArray> OverlayRenderer::holdingAsync(const QVariantMap& source, int W, int H,
                                                  const QString& logoPath) {
  return work::inGraphics([=] { return holding(source, W, H, logoPath); });
}

QFuture<RgbaImage> OverlayRenderer::clockAsync(const QVariantMap& source, int H) {
  return work::inGraphics([=] { return clock(source, H); });
}

QFuture<QByteArray> OverlayRenderer::presenterSlideAsync(const QVariantMap& source, int W, int H) {
  return work::inGraphics([=] { return presenterSlide(source, W, H); });
}

QFuture<std::optional<RgbaImage>> OverlayRenderer::decodeImageAsync(const QString& path, int maxDim) {
  return work::inBackground([=] { return decodeImage(path, maxDim); });
}

QFuture<std::optional<QByteArray>> OverlayRenderer::letterboxAsync(const QByteArray& rgba, int w, int h,
                                                                   int W, int H, quint32 bgArgb) {
  return work::inGraphics([=] { return letterbox(rgba, w, h, W, H, bgArgb); });
}
