#include "screens/gallery.h"

QList<GalleryEntry> presenterGallery() {
    return {};
}
