// A whole studio for the screenshot gallery: every store in a private temporary profile, the
// real native core started behind the engine, a manual channel selected, and the default studio
// (its "Starting soon" scene on programme, "Be right back" on preview) so monitors have pictures.
#pragma once

#include "ui/shell/app_services.h"

#include <memory>

class GalleryWorld {
public:
    GalleryWorld();
    ~GalleryWorld();
    GalleryWorld(const GalleryWorld&) = delete;
    GalleryWorld& operator=(const GalleryWorld&) = delete;

    AppServices& services();
    // Whether the engine came up (pictures in the monitors); the gallery still renders without.
    bool engineReady() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
