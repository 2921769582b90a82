// The TCP port of the phone-camera link: 8787, the port the sender's hints name. The
// environment variable FENNIX_PHONE_CAMERA_PORT (a number from 1 to 65535) is a test hook, not a
// setting: tests running side by side set it so that their links do not collide.
#pragma once

#include <QtGlobal>

namespace remote_camera {

quint16 configuredPort();

}  // namespace remote_camera
