// The TCP port of the phone-camera link: 8787, unless the environment variable
// FENNIX_PHONE_CAMERA_PORT names another (a number from 1 to 65535), for a machine where 8787 is
// taken and for tests that must not collide with one another.
#pragma once

#include <QtGlobal>

namespace remote_camera {

quint16 configuredPort();

}  // namespace remote_camera
