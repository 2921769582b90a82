// Picture decoding, the logo cache and letterboxing.
#include "overlay_test_support.h"
#include "services/graphics/overlay_renderer/image_decode.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace overlay;
using namespace overlay_test;

namespace {

// Exercises the route from a picture file to pixels: decoding to premultiplied RGBA with a size
// limit, a cache for logos, and placing raw pixels on a frame with background bars. The tests
// write small solid-colour files into a temporary directory, or build byte arrays by hand, so that
// a few probed pixels and the exact dimensions are enough to judge the result. Bad input is
// expected to come back as an empty optional. The logo cache outlives a single call, so its test
// clears it first and then follows one path through reuse, replacement and removal.
TEST(DecodeImage, ScalesDownToTheLargestSideAndNeverUp) {
  QTemporaryDir dir;
  // The shorter side is rounded, not cut off: 1001 x 1000 limited to 500 gives 499.5, which
  // becomes 500, and 3 x 2000 limited to 1000 gives 1.5, which becomes 2. A picture already at or
  // below the limit keeps its size.
  const struct {
    int w, h, maxDim, ew, eh;
  } cases[] = {{4000, 3000, 1920, 1920, 1440}, {1000, 800, 1920, 1000, 800}, {1001, 1000, 500, 500, 500},
               {3, 2000, 1000, 2, 1000},        {1920, 1080, 1920, 1920, 1080}};
  for (const auto& c : cases) {
    const QString path = writeSolidPicture(dir, QStringLiteral("p%1x%2.png").arg(c.w).arg(c.h), c.w, c.h, QColor(0, 128, 255));
    const std::optional<RgbaImage> image = OverlayRenderer::decodeImage(path, c.maxDim);
    ASSERT_TRUE(image.has_value()) << c.w << "x" << c.h;
    EXPECT_EQ(image->w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(image->h, c.eh) << c.w << "x" << c.h;
    ASSERT_EQ(image->rgba.size(), c.ew * c.eh * 4);
    EXPECT_TRUE(pixel(image->rgba, image->w, image->w / 2, image->h / 2).near({0, 128, 255, 255}, 1));
  }
}

TEST(DecodeImage, ReadsTheCommonFormatsPremultiplied) {
  QTemporaryDir dir;
  for (const char* format : {"PNG", "JPEG", "BMP", "WEBP"}) {
    const QString path = writeSolidPicture(dir, QStringLiteral("pic.") + QString::fromLatin1(format).toLower(), 64, 48,
                                           QColor(200, 40, 40), format);
    const std::optional<RgbaImage> image = OverlayRenderer::decodeImage(path, 1920);
    ASSERT_TRUE(image.has_value()) << format;
    EXPECT_EQ(image->w, 64);
    EXPECT_EQ(image->h, 48);
    // The tolerance of 6 leaves room for lossy formats such as JPEG, which don't return the exact
    // colour.
    EXPECT_TRUE(pixel(image->rgba, 64, 32, 24).near({200, 40, 40, 255}, 6)) << format;
  }
  const QString translucent = writeSolidPicture(dir, QStringLiteral("half.png"), 4, 4, QColor(255, 0, 0, 128));
  // Premultiplied means that the colour is scaled by its alpha: red 255 at alpha 128 is stored as
  // 128.
  EXPECT_TRUE(pixel(OverlayRenderer::decodeImage(translucent, 100)->rgba, 4, 1, 1).near({128, 0, 0, 128}, 1));
}

TEST(DecodeImage, FailuresGiveNone) {
  QTemporaryDir dir;
  QFile text(dir.filePath(QStringLiteral("notes.png")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is not a picture\n");
  // Closing flushes the buffered text, so the decoder later sees the whole content on disk.
  text.close();
  QFile truncated(dir.filePath(QStringLiteral("cut.png")));
  const QString good = writeSolidPicture(dir, QStringLiteral("good.png"), 300, 300, Qt::red);
  QFile goodFile(good);
  ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
  // A PNG signature and header chunk take 33 bytes, so 40 bytes still announce a 300 x 300 picture
  // but hold no usable pixels. A decoder that trusted the header alone would wrongly succeed.
  truncated.write(goodFile.read(40));
  truncated.close();
  EXPECT_FALSE(OverlayRenderer::decodeImage(dir.filePath(QStringLiteral("missing.png")), 1920));
  EXPECT_FALSE(OverlayRenderer::decodeImage(text.fileName(), 1920));
  EXPECT_FALSE(OverlayRenderer::decodeImage(truncated.fileName(), 1920));
  EXPECT_FALSE(OverlayRenderer::decodeImage(dir.path(), 1920));
  EXPECT_FALSE(OverlayRenderer::decodeImage(QString(), 1920));
  // The file itself is valid here, so it is the limit of zero that must be refused.
  EXPECT_FALSE(OverlayRenderer::decodeImage(good, 0));
  EXPECT_FALSE(OverlayRenderer::decodeImageAsync(text.fileName(), 1920).result());
}

TEST(Letterbox, PictureCentredOnBackgroundBars) {
  const int W = 1920, H = 1080;
  const QByteArray square(1000 * 1000 * 4, char(255));  // opaque white
  const std::optional<QByteArray> frame = OverlayRenderer::letterbox(square, 1000, 1000, W, H, 0xFF102030u);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->size(), W * H * 4);
  // The square is scaled to the full height, 1080, and centred: (1920 - 1080) / 2 = 420, ending at
  // 1500. The probes below keep a pixel or two away from these edges, where smoothing could mix
  // the colours.
  EXPECT_EQ(letterboxRect(1000, 1000, W, H), QRectF(420, 0, 1080, 1080));
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(pixel(*frame, W, 418, 540), (Rgba{16, 32, 48, 255}));
  EXPECT_EQ(pixel(*frame, W, 421, 540), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*frame, W, 1498, 540), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*frame, W, 1501, 540), (Rgba{16, 32, 48, 255}));
}

// The picture is 16:9 like the frame and is enlarged ten times, so there are no bars. Exact
// equality at the corners shows that scaling doesn't blend the background in at the borders.
TEST(Letterbox, SmallPictureIsEnlargedToFillExactly) {
  QByteArray small(192 * 108 * 4, 0);
  for (qsizetype i = 0; i < small.size(); i += 4) {
    small[i] = char(200);
    small[i + 3] = char(255);
  }
  const std::optional<QByteArray> frame = OverlayRenderer::letterbox(small, 192, 108, 1920, 1080, 0xFF0A0704u);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(letterboxRect(192, 108, 1920, 1080), QRectF(0, 0, 1920, 1080));
  // Only the first pair names its type; the braces after it are converted to that type.
  for (const auto& [x, y] : {std::pair{0, 0}, {1919, 0}, {0, 1079}, {1919, 1079}, {960, 540}}) {
    EXPECT_EQ(pixel(*frame, 1920, x, y), (Rgba{200, 0, 0, 255})) << x << "," << y;
  }
}

TEST(Letterbox, RefusesShortBuffersAndEmptySizes) {
  const QByteArray pictureBytes(100 * 100 * 4, char(255));
  // One byte less than width x height x 4 is already too short.
  EXPECT_FALSE(OverlayRenderer::letterbox(pictureBytes.left(100 * 100 * 4 - 1), 100, 100, 640, 360, 0xFF000000u));
  EXPECT_FALSE(OverlayRenderer::letterbox(pictureBytes, 0, 100, 640, 360, 0xFF000000u));
  EXPECT_FALSE(OverlayRenderer::letterbox(pictureBytes, 100, 100, 640, 0, 0xFF000000u));
  // This size would need 40,000,000,000 bytes, beyond a 32-bit integer, while the buffer holds
  // 40,000.
  EXPECT_FALSE(OverlayRenderer::letterbox(pictureBytes, 100000, 100000, 640, 360, 0xFF000000u));
  // The same buffer with its true size is accepted, so the refusals above come from the changed
  // arguments.
  EXPECT_TRUE(OverlayRenderer::letterboxAsync(pictureBytes, 100, 100, 640, 360, 0xFF000000u).result().has_value());
}

TEST(LogoCache, DecodesOncePerFileVersionAndKeepsLogosSmall) {
  QTemporaryDir dir;
  // Entries left by earlier loads in the same process must not influence this test.
  clearLogoCache();
  const QString path = writeSolidPicture(dir, QStringLiteral("logo.png"), 2000, 1000, Qt::red);
  const std::optional<QImage> first = loadLogo(path);
  ASSERT_TRUE(first.has_value());
  // Logos are limited to 1024 on the longer side, so 2000 x 1000 becomes 1024 x 512.
  EXPECT_EQ(first->size(), QSize(1024, 512));
  const std::optional<QImage> second = loadLogo(path);
  ASSERT_TRUE(second.has_value());
  // Copies of a QImage that share their pixels have the same cacheKey, while a fresh decode would
  // get a new one.
  EXPECT_EQ(first->cacheKey(), second->cacheKey()) << "the second load reuses the decoded logo";

  QThread::msleep(20);
  writeSolidPicture(dir, QStringLiteral("logo.png"), 300, 100, Qt::blue);
  QFile touched(path);
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  // The modification time is pushed five seconds ahead so that it differs from the first file's
  // even where timestamps are coarse. Qt needs the file to be open for this call.
  touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
  touched.close();
  const std::optional<QImage> changed = loadLogo(path);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->size(), QSize(300, 100));
  EXPECT_EQ(QColor(changed->pixel(5, 5)), QColor(Qt::blue));

  QFile::remove(path);
  // The decoded picture may not be served from the cache once its file is gone.
  EXPECT_FALSE(loadLogo(path).has_value());
}

}  // namespace
