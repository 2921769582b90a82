/*
 * Wraps the native core calls for the tests: `start` sets the library path once, if the
 * environment names one, and initialises the core before sources are created or destroyed.
 */
#include "core_native.h"

#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_library.h"

namespace core_native {

void start() {
    static const bool located = [] {
        const QString path = QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY"));
        if (!path.isEmpty()) HollinLibrary::usePath(path);
        return true;
    }();
    (void)located;
    Hollin::init(320, 180, 30);
}
int createCamera(const QString& name) { return Hollin::sourceCreate(SourceKind::camera, name); }
void destroy(int slot) { Hollin::sourceDestroy(slot); }

}  // namespace core_native
