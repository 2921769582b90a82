#include "screens/gallery.h"

QList<GalleryEntry> sourcesScenesGallery() {
    return {};
}
