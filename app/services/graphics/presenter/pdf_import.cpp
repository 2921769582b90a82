/*
 * Opens a PDF on a background worker, draws its pages one after another and writes each as a PNG
 * into the private page folder, collecting the paths in a deck. Because the pages are handled in
 * order, both the deck and the progress reports follow the document. The caller gets a future at
 * once, and an error thrown in the worker ends the import. The stamp counter is the state that
 * imports running side by side share, so a mutex guards it.
 */
#include "services/graphics/presenter/pdf_import.h"

#include "services/graphics/presenter/content_error.h"
#include "services/graphics/presenter/pdf_page_folder.h"
#include "services/work/work_pools.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPdfDocument>
#include <QtConcurrent>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

QMutex stampLock;
qint64 lastStamp = 0;  // guarded by stampLock

// The wall clock can repeat a value or step back, so the stamp is at least one above the last:
// with lastStamp 1000 and a clock at 990 the answer is 1001. Two imports therefore never share a
// stamp within the process.
qint64 newStamp() {
    using namespace std::chrono;
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    QMutexLocker locker(&stampLock);
    lastStamp = std::max(now, lastStamp + 1);
    return lastStamp;
}

QString openFailure(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("the file cannot be found or read");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("the file is not a PDF document");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("the document is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("the document's protection is not supported");
    default:
        return QStringLiteral("the document cannot be read");
    }
}

// The PNG of the page drawn on white, or nothing when the page cannot be drawn.
QByteArray renderPage(QPdfDocument& document, int page, QSize size) {
    // pictureSize() answers an empty size for a page without usable measures; an empty array makes
    // importPages() leave that page out.
    if (size.isEmpty()) return {};
    const QImage drawn = document.render(page, size);
    if (drawn.isNull()) return {};
    // This format has no alpha channel, so whatever the render left transparent shows as white.
    QImage onWhite(size, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, drawn);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!onWhite.save(&buffer, "PNG")) return {};
    return png;
}

void reportProgress(const PdfImport::Progress& onProgress, int done, int total) {
    if (!onProgress) return;
    // The lambda holds its own copy of the callback, so it can still run after the import has
    // ended. Without an application object there is no thread to post to, and the callback runs
    // right here on the worker.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [onProgress, done, total] { onProgress(done, total); }, Qt::QueuedConnection);
    else
        onProgress(done, total);
}

PdfDeckPtr importPages(const QString& path, const PdfImport::Progress& onProgress) {
    QPdfDocument document;
    const QPdfDocument::Error opened = document.load(path);
    if (opened != QPdfDocument::Error::None) throw ContentError(openFailure(opened));
    const QDir folder(pdf_page_folder::path());
    const qint64 stamp = newStamp();
    const int pageCount = document.pageCount();
    // A failure part-way drops the deck, and with it the pictures written so far.
    auto deck = std::make_shared<PdfDeck>();
    for (int n = 1; n <= pageCount; ++n) {
        const QByteArray png = renderPage(document, n - 1, PdfImport::pictureSize(document.pagePointSize(n - 1)));
        // A skipped page leaves a gap in the file numbers: if page 2 of 3 cannot be drawn, the
        // files end in -1 and -3 and the deck holds two pictures, while progress still counts to
        // 3.
        if (!png.isEmpty()) {
            const QString file = folder.filePath(
                QStringLiteral("presenter-pdf-%1-%2.png").arg(QString::number(stamp), QString::number(n)));
            // Written first, added second: a failed write cleans up its own file, and the deck
            // removes the earlier ones.
            pdf_page_folder::writeNewFile(file, png);
            deck->add(file);
        }
        reportProgress(onProgress, n, pageCount);
    }
    document.close();
    return deck;
}

}  // namespace

QSize PdfImport::pictureSize(QSizeF pageSize) {
    const double w = pageSize.width();
    const double h = pageSize.height();
    const double longer = std::max(w, h);
    // A zero, negative or infinite side gives the empty size.
    if (!(longer > 0) || !std::isfinite(longer) || !(std::min(w, h) > 0)) return {};
    // A page of 595 x 842 gets scale 2.28 and becomes 1357 x 1920; one of 200 x 100 would need
    // 9.6, is held to 3 and becomes 600 x 300.
    double scale = std::clamp(1920.0 / longer, 0.5, 3.0);
    // The lower bound of 0.5 can overshoot the cap: a side of 10000 would become 5000, so the
    // scale drops to 0.384 and the side to 3840. A very thin side may then round to 0, hence the
    // minimum of one pixel below.
    scale = std::min(scale, maxPictureSide / longer);
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

QFuture<PdfDeckPtr> PdfImport::pages(const QString& path, Progress onProgress) {
    return work::inBackground([path, onProgress = std::move(onProgress)] { return importPages(path, onProgress); });
}
