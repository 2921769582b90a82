#pragma once
// Holding-screen and clock layout: the logo box of the holding screen, the clock's texts and
// its width.

#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

namespace overlay {

// A logo of logoW x logoH on a W x H holding screen: as large as fits 0.6 W x 0.26 H, aspect
// kept, centred at (0.5 W, 0.33 H).
QRectF holdingLogoRect(double logoW, double logoH, double W, double H);

struct ClockTexts {
  QString time;  // "09:05", "01:05 PM"
  QString date;  // "5 Mar"
};
ClockTexts clockTexts(const QDateTime& local, bool twentyFourHour);

int clockHeight(int H);  // 0.075 H rounded
int clockWidth(double timeW, double dateW, int h, bool showDate);

// The clock of a clock source at the given local time (OverlayRenderer::clock uses now).
RgbaImage drawClock(const QVariantMap& source, int H, const QDateTime& local);

}  // namespace overlay
