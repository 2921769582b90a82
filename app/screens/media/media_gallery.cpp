#include "screens/gallery.h"

QList<GalleryEntry> mediaGallery() {
    return {};
}
