// The two calls of the native core the phone-camera link makes, kept in a unit of their own
// (the core's enumerations and the studio model's share a name).
#pragma once

#include <QByteArray>
#include <cstdint>
#include <span>

namespace remote_camera {

// Pushes an RGBA picture into a native source; false when the core refused it or is missing.
bool pushPicture(int slot, const QByteArray& rgba, int width, int height);

// Grabs a native source's latest picture scaled to width × height; the core's answer (-1: no
// picture, or the core is missing).
int grabSource(int slot, std::span<uint32_t> pixels, int width, int height);

}  // namespace remote_camera
