/*
 * Builds the operator's message once, in the constructors, and hands it to the base, which keeps
 * it both as a QString and as the std::string behind what().
 */
#include "hollin_bindings/hollin_error.h"

HollinError::HollinError(const QString& message, const QString& libraryPath)
    : std::runtime_error(message.toStdString()), message_(message), libraryPath_(libraryPath) {}

HollinLibraryError::HollinLibraryError(const QString& libraryPath, const QString& reason)
    : HollinError(QStringLiteral("The media core could not be loaded from %1: %2")
                      .arg(libraryPath, reason.isEmpty() ? QStringLiteral("unknown error") : reason),
                  libraryPath),
      reason_(reason) {}

HollinExportError::HollinExportError(const QString& libraryPath, const QString& exportName)
    : HollinError(QStringLiteral("The media core %1 has no function %2 (the library is older than "
                                 "the application)")
                      .arg(libraryPath, exportName),
                  libraryPath),
      exportName_(exportName) {}
