// The process's one binding to the native media core: opens libhollin.so from the program's
// own folder (by absolute path, never through the loader's search path) on the first call
// that needs it, and looks each export up by name on its first use. Any thread may call it:
// the UI thread and the broadcast worker share the same library instance and bound exports.
#pragma once

#include "hollin_bindings/hollin_exports.h"

#include <QString>
#include <array>
#include <atomic>
#include <mutex>

class HollinLibrary {
public:
    static constexpr const char* kFileName = "libhollin.so";

    static HollinLibrary& instance();

    // Opens the library at this path instead of the program's folder (tests, portable runs).
    // A relative path is made absolute against the working folder. Forgets the open library
    // and every bound export; call it before other threads use the binding.
    static void usePath(const QString& libraryPath);

    // libhollin.so beside the running executable ("" when its folder cannot be read).
    static QString defaultPath();

    // The path that is (or will be) opened.
    QString path() const;

    // True once the library at path() is open.
    bool isOpen() const;

    // The bound function of an export; opens the library on first use. Throws
    // HollinLibraryError when the library cannot be opened and HollinExportError when it lacks
    // the export. A failure is not remembered: the next call tries again.
    template <HollinExportId id>
    typename HollinExportTraits<id>::Fn bound() {
        return reinterpret_cast<typename HollinExportTraits<id>::Fn>(resolve(id));
    }

    // The same, untyped.
    void* resolve(HollinExportId id);

private:
    HollinLibrary();
    void reset(const QString& libraryPath);
    void* openLocked();

    // Guards path_, handle_ and the writes of slots_ (readers load a slot without it).
    // Nothing else is held while it is taken; dlopen takes the loader's own lock inside it.
    mutable std::mutex mutex_;
    QString path_;
    void* handle_ = nullptr;
    std::array<std::atomic<void*>, kHollinExportCount> slots_{};
};

// The function of a bound export, ready to call: callExport<HollinExportId::qmx_version>().
template <HollinExportId id, typename... Args>
decltype(auto) callExport(Args&&... args) {
    return HollinLibrary::instance().bound<id>()(std::forward<Args>(args)...);
}
