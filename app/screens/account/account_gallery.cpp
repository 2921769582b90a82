#include "screens/gallery.h"

QList<GalleryEntry> accountGallery() {
    return {};
}
