/*
 * Finds, opens and binds the core's shared library on first use. A request for an export goes
 * through resolve(), which answers from a table of atomic slots or, under the mutex, opens the
 * library and looks the function up. The path, the handle and the slots belong together: changing
 * the path clears the other two.
 */
#include "hollin_bindings/hollin_library.h"

#include "hollin_bindings/hollin_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

const char* hollinExportName(HollinExportId id) {
    static constexpr const char* kNames[] = {
#define HOLLIN_EXPORT_NAME(name) #name,
        HOLLIN_BOUND_EXPORTS(HOLLIN_EXPORT_NAME)
#undef HOLLIN_EXPORT_NAME
    };
    const auto index = static_cast<std::size_t>(id);
    // The enumeration and the table expand from the same list, so an id is its name's index. A
    // value outside the list gives an empty name.
    return index < kHollinExportCount ? kNames[index] : "";
}

HollinLibrary& HollinLibrary::instance() {
    static HollinLibrary library;
    return library;
}

HollinLibrary::HollinLibrary() : path_(defaultPath()) {}

void HollinLibrary::usePath(const QString& libraryPath) {
    // A relative path is resolved against the current directory now, so a later change of
    // directory does not matter.
    instance().reset(QFileInfo(libraryPath).absoluteFilePath());
}

QString HollinLibrary::defaultPath() {
    char exe[PATH_MAX] = {};
    // readlink() writes no terminator; the returned length marks the end of the path.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        // Without the program's folder there is no safe place to look: opening fails with a
        // clear error instead of searching the loader path.
        return QString();
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(exe, length)).absolutePath();
    return QDir(folder).filePath(QLatin1String(kFileName));
}

QString HollinLibrary::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool HollinLibrary::isOpen() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

void HollinLibrary::reset(const QString& libraryPath) {
    std::lock_guard lock(mutex_);
    path_ = libraryPath;
    // The old handle stays open: a thread may still be inside one of its functions.
    handle_ = nullptr;
    // Without this, resolve() would go on returning functions of the previous library. Pointers
    // that callers already hold still lead into it.
    for (auto& slot : slots_) {
        slot.store(nullptr, std::memory_order_release);
    }
}

// The caller must hold mutex_. A failed attempt leaves handle_ null, so the next request tries
// again.
void* HollinLibrary::openLocked() {
    if (handle_) {
        return handle_;
    }
    if (path_.isEmpty()) {
        throw HollinLibraryError(QLatin1String(kFileName),
                                 QStringLiteral("the program's folder could not be determined"));
    }
    // Only an absolute path: a bare file name would make dlopen search the loader path.
    if (!QFileInfo(path_).isAbsolute()) {
        throw HollinLibraryError(path_, QStringLiteral("the path is not absolute"));
    }
    if (!QFileInfo::exists(path_)) {
        throw HollinLibraryError(path_, QStringLiteral("the file does not exist"));
    }
    const QByteArray nativePath = QFile::encodeName(path_);
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a later call;
    // RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries.
    void* handle = ::dlopen(nativePath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw HollinLibraryError(path_, reason ? QString::fromLocal8Bit(reason) : QString());
    }
    handle_ = handle;
    return handle_;
}

void* HollinLibrary::resolve(HollinExportId id) {
    const auto index = static_cast<std::size_t>(id);
    // The usual path takes no lock; the acquire pairs with the release store below.
    void* fn = slots_[index].load(std::memory_order_acquire);
    if (fn) {
        return fn;
    }
    std::lock_guard lock(mutex_);
    // Another thread may have filled the slot while this one waited for the mutex.
    fn = slots_[index].load(std::memory_order_acquire);
    if (fn) {
        return fn;
    }
    void* handle = openLocked();
    ::dlerror();
    fn = ::dlsym(handle, hollinExportName(id));
    if (!fn) {
        // Nothing is stored for a missing export, so each later request looks it up and throws
        // again.
        throw HollinExportError(path_, QString::fromLatin1(hollinExportName(id)));
    }
    slots_[index].store(fn, std::memory_order_release);
    return fn;
}
