/*
 * Looks a path up among the finished pictures, then among those under way, and otherwise queues a
 * decode on a two-thread pool; the result is stored back on this object's thread, so the hash and
 * set need no lock.
 */
#include "screens/media/thumbnail_cache.h"

#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>

ThumbnailCache::ThumbnailCache(QSize box, QObject* parent) : QObject(parent), box_(box) { pool_.setMaxThreadCount(2); }

ThumbnailCache::~ThumbnailCache() {
    pool_.clear();
    pool_.waitForDone();
}

QImage ThumbnailCache::decode(const QString& path, QSize box) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height())) {
        // Expanding covers the box instead of fitting inside it: 4000x3000 for a 380x214 box
        // becomes 380x285.
        size.scale(box, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(size);
    }
    return reader.read();
}

QImage ThumbnailCache::thumbnail(const QString& path) {
    const auto found = done_.constFind(path);
    if (found != done_.constEnd()) return *found;
    if (pending_.contains(path)) return QImage();
    pending_.insert(path);
    const QSize box = box_;
    QtConcurrent::run(&pool_, [path, box] { return decode(path, box); }).then(this, [this, path](const QImage& image) {
        pending_.remove(path);
        done_.insert(path, image);
        emit ready(path);
    });
    return QImage();
}
