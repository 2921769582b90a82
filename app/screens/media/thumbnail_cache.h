// Pictures of the media library's image files, decoded and scaled on worker threads so that a
// grid of hundreds of photos never stalls the interface. Asking for a picture not decoded yet
// answers a null image and starts the decoding; ready() says when it is there.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    // Pictures are scaled to cover `box` (keeping their proportions).
    explicit ThumbnailCache(QSize box = QSize(380, 214), QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The decoded picture; null while it is being decoded or when the file is not a readable
    // picture (then it is not tried again).
    QImage thumbnail(const QString& path);
    bool pending(const QString& path) const { return pending_.contains(path); }

    // Decodes `path` scaled to cover `box`; null when unreadable. Safe on any thread.
    static QImage decode(const QString& path, QSize box);

signals:
    void ready(const QString& path);

private:
    QSize box_;
    QHash<QString, QImage> done_;
    QSet<QString> pending_;
    QThreadPool pool_;
};
