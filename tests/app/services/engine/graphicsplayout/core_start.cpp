/*
 * Points the binding at the library named by HOLLIN_LIBRARY, then initialises the core.
 */
#include "core_start.h"

#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_library.h"

bool startCore(int width, int height, int fps) {
    HollinLibrary::usePath(QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY")));
    return Hollin::init(width, height, fps);
}
