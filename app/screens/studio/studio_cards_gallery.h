#pragma once

#include "screens/gallery.h"

// The studio cards, the settings and diagnostics pages and the tour's steps, for the gallery.
QList<GalleryEntry> studioCardsGallery();
