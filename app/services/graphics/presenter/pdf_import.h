// Turns every page of a PDF document into a PNG picture, drawn on white with its longer side near
// the 1920-pixel canvas, so that the presenter can show the pages like any other pictures.
#pragma once

#include "services/graphics/presenter/pdf_deck.h"

#include <QFuture>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class PdfImport {
public:
    using Progress = std::function<void(int done, int total)>;

    // The longest side a page picture may have, whatever the page's size.
    static constexpr int maxPictureSide = 3840;

    // Renders the pages off the UI thread into the private page folder, named
    // "presenter-pdf-<stamp>-<page>.png". `onProgress(page, pageCount)` runs on the UI thread
    // after each page, also for a page that could not be drawn (which is left out of the result).
    // The result is the deck of pictures in page order: they stay on disk while the deck is held
    // and go with its last holder, so a result nobody takes removes only its own pictures. Fails
    // with a ready-to-show reason when the document cannot be opened or a picture cannot be
    // written (the pictures written so far are removed then).
    static QFuture<PdfDeckPtr> pages(const QString& path, Progress onProgress);

    // The picture size of a page of this size, in the document's units: the longer side becomes
    // 1920 pixels, with the scale held to 0.5 .. 3 and the longer side to maxPictureSide.
    static QSize pictureSize(QSizeF pageSize);
};
