/*
 * Draws two full graphics, the holding screen and the clock badge, and holds the layout arithmetic
 * they rest on. Both read their settings from a source map, measure their texts first and then
 * paint inside a callback given to raster(). The clock's image is as wide as its texts need, while
 * the holding screen fills the size it is given and moves its title down when a logo is present.
 */
#include "services/graphics/overlay_renderer/holding_clock.h"

#include "services/graphics/overlay_renderer/frame_raster.h"
#include "services/graphics/overlay_renderer/graphics_text.h"
#include "services/graphics/overlay_renderer/image_decode.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/graphics/overlay_renderer/source_config.h"

#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <optional>

namespace overlay {

QRectF holdingLogoRect(double logoW, double logoH, double W, double H) {
  const double boxW = 0.6 * W;
  const double boxH = 0.26 * H;
  if (logoW <= 0 || logoH <= 0) return {};
  // The smaller ratio keeps both sides inside the box, and it may exceed 1, so small logos are
  // enlarged: a 100 x 100 logo on 1920 x 1080 gets min(11.52, 2.808) and is drawn 280.8 square.
  const double s = std::min(boxW / logoW, boxH / logoH);
  const double w = logoW * s;
  const double h = logoH * s;
  return QRectF(0.5 * W - w / 2.0, 0.33 * H - h / 2.0, w, h);
}

ClockTexts clockTexts(const QDateTime& local, bool twentyFourHour) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QTime time = local.time();
  const QDate date = local.date();
  const int hour = time.hour();
  // Hours 0 and 12 both show as 12 on the 12-hour clock: 00:05 reads "12:05 AM" and 13:05 reads
  // "01:05 PM".
  const int shown = twentyFourHour ? hour : (hour % 12 == 0 ? 12 : hour % 12);
  ClockTexts texts;
  texts.time = QStringLiteral("%1:%2").arg(shown, 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
  if (!twentyFourHour) texts.time += hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM");
  // An invalid QDate has month 0; the clamp keeps the table index in range for it.
  texts.date = QStringLiteral("%1 %2").arg(date.day()).arg(QLatin1String(kMonths[std::clamp(date.month(), 1, 12) - 1]));
  return texts;
}

int clockHeight(int H) { return int(std::lround(0.075 * H)); }

// The 0.9 h is a margin of 0.45 h on each side, and 0.35 h is the gap before the date. With h =
// 81, a time 150 wide gives 222.9, so 223; a date 90 wide makes it 341.25, so 341.
int clockWidth(double timeW, double dateW, int h, bool showDate) {
  double w = timeW + 0.9 * h;
  if (showDate) w += dateW + 0.35 * h;
  return int(std::lround(w));
}

RgbaImage drawClock(const QVariantMap& source, int H, const QDateTime& now) {
  const SourceConfig config(source);
  const bool h24 = config.text(QStringLiteral("format"), QStringLiteral("24h")) == QLatin1String("24h");
  const bool showDate = config.flag(QStringLiteral("showDate"), false);
  const ClockTexts texts = clockTexts(now, h24);
  const int h = clockHeight(H);
  // Heights up to 6 round to a zero badge (0.075 * 6 = 0.45) and yield an empty image.
  if (h <= 0) return {};
  // The texts are laid out before the image exists because its width depends on theirs.
  const GraphicsText time(texts.time, {0.6 * h, 700, 0xFFFFFFFFu});
  const std::optional<GraphicsText> date =
      showDate ? std::optional<GraphicsText>(GraphicsText(texts.date, {0.32 * h, 500, 0xB3FFFFFFu}))
               : std::nullopt;
  RgbaImage image;
  image.h = h;
  image.w = clockWidth(time.width(), date ? date->width() : 0.0, h, showDate);
  image.rgba = raster(image.w, image.h, [&](QPainter& painter, double w, double fh) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xCC120D07u));
    painter.drawRoundedRect(QRectF(0, 0, w, fh), 0.25 * fh, 0.25 * fh);
    // The offsets here repeat the margin and gap of clockWidth(); change them together or the
    // right margin no longer matches the left.
    time.paint(painter, QPointF(0.45 * fh, (fh - time.height()) / 2.0));
    if (date) date->paint(painter, QPointF(0.45 * fh + time.width() + 0.35 * fh, (fh - date->height()) / 2.0));
  });
  return image;
}

}  // namespace overlay

RgbaImage OverlayRenderer::clock(const QVariantMap& source, int H) {
  return overlay::drawClock(source, H, QDateTime::currentDateTime());
}

QByteArray OverlayRenderer::holding(const QVariantMap& source, int W, int H, const QString& logoPath) {
  using namespace overlay;
  const SourceConfig config(source);
  const QString title = config.text(QStringLiteral("title"), QStringLiteral("Starting soon"));
  const QString subtitle = config.text(QStringLiteral("subtitle"), QString());
  const quint32 background = config.colour(QStringLiteral("argb"), 0xFF0A1830u);
  std::optional<QImage> logo;
  // A logo that fails to load leaves this empty, and the title then takes the same central place
  // as with no logo.
  if (config.flag(QStringLiteral("showLogo"), true) && !logoPath.isEmpty()) logo = loadLogo(logoPath);

  return raster(W, H, [&](QPainter& painter, double fw, double fh) {
    QLinearGradient gradient(0, 0, 0, fh);
    gradient.setColorAt(0, argb(background));
    gradient.setColorAt(1, towardBlack(background, 0.45));
    painter.fillRect(QRectF(0, 0, fw, fh), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(0xFFFFBF00u, 0.1));
    painter.drawEllipse(QPointF(0.85 * fw, 0.20 * fh), 0.35 * fw, 0.35 * fw);
    painter.setBrush(withAlpha(0xFF3B9DFFu, 0.08));
    painter.drawEllipse(QPointF(0.15 * fw, 0.90 * fh), 0.30 * fw, 0.30 * fw);
    double cy = 0.5 * fh;
    if (logo) {
      painter.drawImage(holdingLogoRect(logo->width(), logo->height(), fw, fh), *logo);
      // The logo box ends at 0.46 of the height (0.33 + 0.13). A two-line title is about 0.196
      // high, so centred at 0.58 it starts near 0.482 and stays clear of the logo.
      cy = 0.58 * fh;
    }
    const GraphicsText titleText(title, {0.085 * fh, 700, 0xFFFFFFFFu, TextAlign::center, 2, 0.86 * fw});
    titleText.paint(painter, QPointF((fw - titleText.width()) / 2.0, cy - titleText.height() / 2.0));
    if (!subtitle.isEmpty()) {
      const GraphicsText sub(subtitle, {0.04 * fh, 500, 0xBFFFFFFFu, TextAlign::center, 2, 0.8 * fw});
      // Placed from the title's real height, so the subtitle follows whether the title takes one
      // line or two.
      sub.paint(painter, QPointF((fw - sub.width()) / 2.0, cy + titleText.height() / 2.0 + 0.02 * fh));
    }
  });
}
