/*
 * Draws the presenter's text slide: a darkening gradient with two faint discs, the body text
 * centred on it, and an optional heading above and reference below. The body comes first because
 * its fitted height decides where the other two go. The fitting loop knows nothing of text: it
 * hands sizes to a callback, which keeps its latest layout for painting.
 */
#include "services/graphics/overlay_renderer/presenter_slide.h"

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/graphics/overlay_renderer/source_config.h"

#include <QLinearGradient>

#include <cmath>
#include <optional>

namespace overlay {

// With H above 0 the loop ends at step 17 at the latest, as 0.10 - 0.068 = 0.032 is the first size
// below 0.035. A body that stays too tall is thus laid out 18 times.
BodyFit fitPresenterBody(double H, const std::function<double(double size)>& heightAt) {
  BodyFit fit;
  // Counting steps instead of subtracting keeps the sizes free of accumulated rounding.
  for (int step = 0;; ++step) {
    fit.size = (0.10 - 0.004 * step) * H;
    ++fit.layouts;
    if (heightAt(fit.size) < 0.62 * H || fit.size < 0.035 * H) return fit;
  }
}

}  // namespace overlay

QByteArray OverlayRenderer::presenterSlide(const QVariantMap& source, int W, int H) {
  using namespace overlay;
  const SourceConfig config(source);
  const QString heading = config.text(QStringLiteral("heading"), QString());
  const QString body = config.text(QStringLiteral("body"), QString());
  const QString reference = config.text(QStringLiteral("reference"), QString());
  const quint32 background = config.colour(QStringLiteral("bgArgb"), 0xFF0A0704u);
  const quint32 textColour = config.colour(QStringLiteral("textArgb"), 0xFFFBF7EFu);
  const quint32 accent = config.colour(QStringLiteral("accentArgb"), 0xFFFFBF00u);

  return raster(W, H, [&](QPainter& painter, double fw, double fh) {
    QLinearGradient gradient(0, 0, 0, fh);
    gradient.setColorAt(0, argb(background));
    gradient.setColorAt(1, towardBlack(background, 0.4));
    painter.fillRect(QRectF(0, 0, fw, fh), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(accent, 0.08));
    painter.drawEllipse(QPointF(0.12 * fw, 0.10 * fh), 0.28 * fw, 0.28 * fw);
    painter.setBrush(withAlpha(0xFF3B9DFFu, 0.07));
    painter.drawEllipse(QPointF(0.90 * fw, 0.92 * fh), 0.24 * fw, 0.24 * fw);

    std::optional<GraphicsText> bodyText;
    // The loop stops right after its last call, so bodyText is left holding the layout of the
    // chosen size. At least one call is made, so bodyText is set below.
    fitPresenterBody(fh, [&](double size) {
      bodyText.emplace(body, TextStyle{size, 700, textColour, TextAlign::center, 8, 0.8 * fw});
      return bodyText->height();
    });
    const double bodyTop = (fh - bodyText->height()) / 2.0;
    bodyText->paint(painter, QPointF((fw - bodyText->width()) / 2.0, bodyTop));

    if (!heading.isEmpty()) {
      const GraphicsText text(heading.toUpper(), {0.045 * fh, 700, accent, TextAlign::center, 1, 0.8 * fw});
      text.paint(painter, QPointF((fw - text.width()) / 2.0, bodyTop - text.height() - 0.03 * fh));
    }
    if (!reference.isEmpty()) {
      // The text colour's own alpha is replaced, not scaled: 0.65 * 255 rounds to 166 (0xA6), so
      // 0xFFFBF7EF becomes 0xA6FBF7EF.
      const quint32 faded = (quint32(std::lround(0.65 * 255)) << 24) | (textColour & 0x00FFFFFFu);
      const GraphicsText text(reference, {0.035 * fh, 500, faded, TextAlign::center, 1, 0.8 * fw});
      text.paint(painter, QPointF((fw - text.width()) / 2.0, bodyTop + bodyText->height() + 0.035 * fh));
    }
  });
}
