#include "screens/gallery.h"

QList<GalleryEntry> studioGallery() {
    return {};
}
