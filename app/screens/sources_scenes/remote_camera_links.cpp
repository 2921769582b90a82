#include "screens/page_links.h"

#include "screens/media/remote_camera_sender_screen.h"
#include "screens/sources_scenes/remote_camera_screen.h"

namespace pages {

void openRemoteCameraPairing(AppServices& services, QWidget* from) {
    push(from, new RemoteCameraScreen(services.remoteCamera, services.clock));
}

void openRemoteCameraSender(AppServices& services, QWidget* from) {
    push(from, new RemoteCameraSenderScreen(services.cameraLink, services.studio));
}

}  // namespace pages
