#pragma once
// OverlayRenderer: draws every picture the studio puts on the programme by itself (lower thirds,
// the ticker strip and its heading plate, the holding screen, the clock, the presenter text slide)
// and decodes and letterboxes pictures.
//
// A source's configuration comes in as the QVariantMap of its SourceDef (the engine passes
// `source.config`); values are read with the studio model's typed-read rules (SourceConfig).
//
// Frames are 8-bit RGBA, rows top to bottom, stride width * 4, colour channels premultiplied by
// alpha; nothing drawn is 0,0,0,0. Every function here is stateless apart from the small logo
// cache (image_decode.h) and safe to call on any thread (QImage and QPainter only, no widgets).
// The drawing operations also come as `...Async` wrappers that run on the program's graphics pool
// (services/work/work_pools.h) and return a QFuture: the engine keeps its event loop free while a full
// 1920x1080 frame is painted and takes only the newest result.

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <optional>
#include <utility>

struct RgbaImage {
  int w = 0;
  int h = 0;
  QByteArray rgba;  // w * h * 4 bytes, premultiplied RGBA
};

struct TickerLine {
  QString line;   // one scrolling item, trimmed, never empty
  QString title;  // the entry's trimmed title, empty when none
};

struct TickerSpan {
  double start = 0.0;  // pixels from the left edge of a pass
  double end = 0.0;    // exclusive
  QString title;
};

struct TickerStrip {
  int w = 0;
  int h = 0;
  double passW = 1.0;
  QByteArray rgba;
  QVector<TickerSpan> spans;
};

// A drawn picture handed from the thread that drew it to the one that pushes it: moved, never
// copied, so its memory has one holder and can be drawn into again.
struct DrawnFrame {
  QByteArray rgba;
  explicit DrawnFrame(QByteArray bytes) : rgba(std::move(bytes)) {}
  DrawnFrame(DrawnFrame&&) = default;
  DrawnFrame& operator=(DrawnFrame&&) = default;
  DrawnFrame(const DrawnFrame&) = delete;
  DrawnFrame& operator=(const DrawnFrame&) = delete;
};

class OverlayRenderer {
 public:
  // The six lower-third designs.
  static QString normalizeDesign(const QString& style);

  // Lower third of a lowerThird source, W x h, `progress` 1 shown, 0 gone (clamped), in
  // straight alpha, ready to push: drawn on the thread's own canvas and written into `reuse`
  // when its memory can be reused, so an animation's frames take no fresh memory.
  static QByteArray lowerThirdFrame(const QVariantMap& source, int W, int h, const QString& logoPath,
                                    double progress, QByteArray reuse = {});

  // Ticker.
  static QVector<TickerLine> tickerLines(const QVariantMap& source);
  static TickerStrip ticker(const QVariantMap& source, int W, int h);
  static int tickerHeadWidth(const QVariantMap& source, int h);
  static QString tickerTitleAt(const QVector<TickerSpan>& spans, double passW, double x);
  static QByteArray tickerHeading(const QString& title, int w, int h);

  // Holding screen (W x H) and clock (sized by its text, for an output H high).
  static QByteArray holding(const QVariantMap& source, int W, int H, const QString& logoPath);
  static RgbaImage clock(const QVariantMap& source, int H);

  // Presenter text slide, W x H.
  static QByteArray presenterSlide(const QVariantMap& source, int W, int H);

  // Pictures. decodeImage gives none for anything unreadable; letterbox refuses (gives none) a
  // buffer shorter than w * h * 4 or a size that is not positive.
  static std::optional<RgbaImage> decodeImage(const QString& path, int maxDim);
  static std::optional<QByteArray> letterbox(const QByteArray& rgba, int w, int h, int W, int H,
                                             quint32 bgArgb);

  // Asynchronous forms of the drawing operations.
  static QFuture<DrawnFrame> lowerThirdFrameAsync(const QVariantMap& source, int W, int h,
                                                 const QString& logoPath, double progress,
                                                 QByteArray reuse = {});
  static QFuture<QByteArray> tickerHeadingAsync(const QString& title, int w, int h);
  static QFuture<QByteArray> holdingAsync(const QVariantMap& source, int W, int H,
                                          const QString& logoPath);
  static QFuture<RgbaImage> clockAsync(const QVariantMap& source, int H);
  static QFuture<QByteArray> presenterSlideAsync(const QVariantMap& source, int W, int H);
  static QFuture<std::optional<RgbaImage>> decodeImageAsync(const QString& path, int maxDim);
  static QFuture<std::optional<QByteArray>> letterboxAsync(const QByteArray& rgba, int w, int h,
                                                           int W, int H, quint32 bgArgb);
};
