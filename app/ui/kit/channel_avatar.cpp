/*
 * Paints a channel's badge and swaps in its logo once one arrives. The constructor starts the
 * download, the background pool decodes the bytes, and the result returns to the widget's thread
 * to be stored and repainted. Until then, and after a failure at any step, paintEvent() finds no
 * logo and draws the initials.
 */
#include "ui/kit/channel_avatar.h"

#include "ui/kit/initials.h"
#include "ui/theme/theme.h"

#include "services/account/small_file_fetch.h"
#include "services/engine/channel_logo_cache.h"
#include "services/work/work_pools.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

ChannelAvatar::ChannelAvatar(const Channel& channel, int size, QWidget* parent)
    : QWidget(parent), initials_(ui::initials(channel.name)), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(channel.name);
    if (channel.logoUrl && !channel.logoUrl->isEmpty()) loadLogo(*channel.logoUrl);
}

void ChannelAvatar::loadLogo(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) return;
    // The widget may be destroyed while the download or the decoding runs, so both callbacks test
    // this pointer first.
    QPointer<ChannelAvatar> self(this);
    // Read no further than the logo cache reads, and decoded away from the UI thread.
    fetchSmallFile(url, ChannelLogoCache::kMaxBytes, kLogoTimeoutMs, [self](const SmallFileAnswer& answer) {
        if (!self || !answer.body) return;
        work::inBackground([body = *answer.body] { return QImage::fromData(body); })
            .then(self.data(), [self](const QImage& picture) {
                if (!self || picture.isNull()) return;
                // A QPixmap belongs to the GUI thread; giving then() the widget as its context
                // brings this step there from the pool.
                self->logo_ = QPixmap::fromImage(picture);
                self->update();
            });
    });
}

void ChannelAvatar::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, size_, size_);
    QPainterPath path;
    path.addRoundedRect(box, 0.28 * size_, 0.28 * size_);
    // The clip rounds the logo's corners too, as a pixmap is drawn square.
    p.setClipPath(path);
    if (!logo_.isNull()) {
        p.drawPixmap(box.toRect(), logo_);
        return;
    }
    p.fillPath(path, d.brandGradient(box));
    QFont f = font();
    // A font's pixel size must be above 0: a badge of size 1 would give int(0.86) = 0.
    f.setPixelSize(qMax(1, int(0.36 * size_ + 0.5)));
    f.setWeight(QFont::Bold);
    p.setFont(f);
    // The on-accent ink reads along the whole gradient; white does not on its yellow end.
    p.setPen(QColor::fromRgba(d.onAccent));
    p.drawText(box, Qt::AlignCenter, initials_);
}
