#pragma once

#include "ui/shell/app_services.h"

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

// Every screen that exists, for the screenshot gallery (`make screenshots`). A new screen adds
// its entry here; `make` builds it with the services the gallery hands it.
struct GalleryEntry {
    QString name;
    std::function<QWidget*(AppServices&)> make;
    QSize size{1280, 800};  // the page the screen is shown in
};

QList<GalleryEntry> galleryScreens();

// Each group's screens, in its own folder (<group>_gallery.cpp).
QList<GalleryEntry> studioGallery();
QList<GalleryEntry> sourcesScenesGallery();
QList<GalleryEntry> presenterGallery();
QList<GalleryEntry> mediaGallery();
QList<GalleryEntry> accountGallery();
QList<GalleryEntry> studioCardsGallery();
QList<GalleryEntry> remoteCameraGallery();
