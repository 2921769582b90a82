/*
 * Takes the path from the HOLLIN_LIBRARY environment variable, in the local encoding.
 */
#include "use_hollin_library.h"

#include "hollin_bindings/hollin_library.h"

#include <QString>

void useHollinLibrary() { HollinLibrary::usePath(QString::fromLocal8Bit(qgetenv("HOLLIN_LIBRARY"))); }
