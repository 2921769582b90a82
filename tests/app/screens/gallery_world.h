// A whole studio for the screenshot gallery: every store in a private temporary profile, the
// real native core started behind the engine, a manual channel selected, and the default studio
// (its "Starting soon" scene on programme, "Be right back" on preview) so monitors have pictures.
#pragma once

#include "services/store/settings.h"
#include "ui/shell/app_services.h"

#include <memory>

class QWidget;

class GalleryWorld {
public:
    GalleryWorld();
    ~GalleryWorld();
    GalleryWorld(const GalleryWorld&) = delete;
    GalleryWorld& operator=(const GalleryWorld&) = delete;

    AppServices& services();
    // Puts "Be right back" back on preview (a screen may have prepared another scene there), so
    // every screen's monitors show the same pictures.
    void restorePreview();
    // Whether the engine is ready(): the core runs and monitors have pictures. The gallery still
    // renders without, and fails.
    bool engineReady() const;

    // The theme follows the setting as in the studio: `startTheme` sets it and shows it at once,
    // as a start does; `chooseTheme` picks it on a shown settings page's own appearance control,
    // as the operator does, and waits for the change-over to come to rest. False when the page
    // has no such control or the theme does not settle on the one chosen.
    void startTheme(ThemeMode mode);
    bool chooseTheme(QWidget* settingsPage, ThemeMode mode);
    // The interface language as a start sets it: the setting (so the settings page shows the
    // language the pages are drawn in) and the text lookup.
    void startLanguage(const QString& code);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
