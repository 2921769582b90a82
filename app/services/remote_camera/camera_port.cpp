/*
 * Reads the port from the environment when the link needs it: "9000" with spaces around it gives
 * 9000, while unset, "0", "70000" or "abc" gives kDefaultPort.
 */
#include "services/remote_camera/camera_port.h"

#include "services/remote_camera/remote_camera_server.h"

#include <QString>

namespace remote_camera {

quint16 configuredPort() {
    const QString text = qEnvironmentVariable("FENNIX_PHONE_CAMERA_PORT").trimmed();
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : RemoteCameraServer::kDefaultPort;
}

}  // namespace remote_camera
