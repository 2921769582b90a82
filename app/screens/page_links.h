#pragma once

#include "models/channel.h"
#include "ui/shell/app_services.h"

#include <QString>
#include <optional>

class QWidget;

// The pages one group of screens opens in another. Each opens its page on the navigator of
// the window `from` is in and returns at once; nothing is given back. Every group implements
// its own entries in its folder (…/<group>_links.cpp).
namespace pages {

// Account and onboarding.
void openChannelPicker(AppServices& services, QWidget* from);
void openAbout(AppServices& services, QWidget* from);
void openDestinations(AppServices& services, QWidget* from);
// The manual connection page for `channel` (none: a new manual destination).
void openManualConnection(AppServices& services, QWidget* from, const std::optional<Channel>& channel, bool onboarding);
void openLockSetup(AppServices& services, QWidget* from, bool firstRun);

// Studio: settings and diagnostics.
void openSettings(AppServices& services, QWidget* from);
void openDiagnostics(AppServices& services, QWidget* from);

// Sources and scenes.
void openSources(AppServices& services, QWidget* from);
void openSourceEditor(AppServices& services, QWidget* from, const QString& sourceId);
void openScenes(AppServices& services, QWidget* from);
void openSceneEditor(AppServices& services, QWidget* from, const QString& sceneId);

// Media.
void openMedia(AppServices& services, QWidget* from);
void openMediaLibrary(AppServices& services, QWidget* from);
void openBumpers(AppServices& services, QWidget* from);
void openRecordings(AppServices& services, QWidget* from);
void openHistory(AppServices& services, QWidget* from);

// Presenter.
void openOverlays(AppServices& services, QWidget* from);

// Phone camera.
void openRemoteCameraPairing(AppServices& services, QWidget* from);
void openRemoteCameraSender(AppServices& services, QWidget* from);

// Pushes `page` on the navigator of `from`'s window; without a navigator the page is shown as
// a window of its own (tests, the gallery).
void push(QWidget* from, QWidget* page);
// A page that says it is not built yet, titled `title` (looked up by the caller).
QWidget* placeholder(const QString& title);

}  // namespace pages
