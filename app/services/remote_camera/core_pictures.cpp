/*
 * Passes pictures to and from the native core and turns a std::exception it throws into a plain
 * failure value, false or -1, so callers need only check the result and no such exception reaches
 * them.
 */
#include "services/remote_camera/core_pictures.h"

#include "hollin_bindings/hollin.h"

namespace remote_camera {

namespace {
constexpr int kOneSource = 2;  // monitor target: one source
}

bool pushPicture(int slot, const QByteArray& rgba, int width, int height) {
    try {
        return Hollin::sourcePushRgba(slot, rgba, width, height);
    } catch (const std::exception&) {
        return false;
    }
}

int grabSource(int slot, std::span<uint32_t> pixels, int width, int height) {
    try {
        return Hollin::monitorGrab(kOneSource, pixels, width, height, slot);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace remote_camera
