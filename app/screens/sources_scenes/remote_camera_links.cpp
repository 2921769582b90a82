/*
 * Opens the two phone-camera pages from the page passed as `from`. When a service that a page
 * needs is null, a titled placeholder is pushed instead, so the operator still lands somewhere.
 */
#include "screens/page_links.h"

#include "screens/media/remote_camera_sender_screen.h"
#include "screens/sources_scenes/remote_camera_screen.h"
#include "services/engine/engine.h"
#include "ui/text/strings.h"

namespace pages {

void openRemoteCameraPairing(AppServices& services, QWidget* from) {
    if (!services.remoteCamera) {
        push(from, placeholder(t("Phone / tablet camera")));
        return;
    }
    push(from, new RemoteCameraScreen(services.remoteCamera, services.clock));
}

void openRemoteCameraSender(AppServices& services, QWidget* from) {
    if (!services.cameraLink || !services.studio) {
        push(from, placeholder(t("Remote Camera")));
        return;
    }
    // The engine is optional here: without one the page gets a null core.
    push(from, new RemoteCameraSenderScreen(services.cameraLink, services.studio,
                                            services.engine ? &services.engine->native() : nullptr));
}

}  // namespace pages
