// The asynchronous forms: each runs its synchronous drawing on the global thread pool. The
// arguments are copied into the task, so the caller may change or drop its own at once.
#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QtConcurrent/QtConcurrentRun>

QFuture<QByteArray> OverlayRenderer::lowerThirdAsync(const QVariantMap& source, int W, int h,
                                                     const QString& logoPath, double progress) {
  return QtConcurrent::run([=] { return lowerThird(source, W, h, logoPath, progress); });
}

QFuture<TickerStrip> OverlayRenderer::tickerAsync(const QVariantMap& source, int W, int h) {
  return QtConcurrent::run([=] { return ticker(source, W, h); });
}

QFuture<QByteArray> OverlayRenderer::tickerHeadingAsync(const QString& title, int w, int h) {
  return QtConcurrent::run([=] { return tickerHeading(title, w, h); });
}

QFuture<QByteArray> OverlayRenderer::holdingAsync(const QVariantMap& source, int W, int H,
                                                  const QString& logoPath) {
  return QtConcurrent::run([=] { return holding(source, W, H, logoPath); });
}

QFuture<RgbaImage> OverlayRenderer::clockAsync(const QVariantMap& source, int H) {
  return QtConcurrent::run([=] { return clock(source, H); });
}

QFuture<QByteArray> OverlayRenderer::presenterSlideAsync(const QVariantMap& source, int W, int H) {
  return QtConcurrent::run([=] { return presenterSlide(source, W, H); });
}

QFuture<std::optional<RgbaImage>> OverlayRenderer::decodeImageAsync(const QString& path, int maxDim) {
  return QtConcurrent::run([=] { return decodeImage(path, maxDim); });
}

QFuture<std::optional<QByteArray>> OverlayRenderer::letterboxAsync(const QByteArray& rgba, int w, int h,
                                                                   int W, int H, quint32 bgArgb) {
  return QtConcurrent::run([=] { return letterbox(rgba, w, h, W, H, bgArgb); });
}
