// Errors of the binding to the native media core: the library could not be opened, or it
// lacks one of the functions the application calls. Both carry a text ready to show.
#pragma once

#include <QString>
#include <stdexcept>

// Base of every binding failure; what() is the text for the operator.
class HollinError : public std::runtime_error {
public:
    HollinError(const QString& message, const QString& libraryPath);

    QString message() const { return message_; }
    // The absolute path of the library that was (to be) opened.
    QString libraryPath() const { return libraryPath_; }

private:
    QString message_;
    QString libraryPath_;
};

// The shared library is absent or could not be loaded (every operation fails until it can be).
class HollinLibraryError : public HollinError {
public:
    HollinLibraryError(const QString& libraryPath, const QString& reason);

    // The loader's own explanation (dlerror), for the diagnostics log.
    QString reason() const { return reason_; }

private:
    QString reason_;
};

// The library was loaded but does not export a function (only the operations using it fail).
class HollinExportError : public HollinError {
public:
    HollinExportError(const QString& libraryPath, const QString& exportName);

    QString exportName() const { return exportName_; }

private:
    QString exportName_;
};
