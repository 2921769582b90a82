// The fennix program's entry point, for now: opens libhollin.so from the program's own
// folder, starts the native core and reports what it found.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// The folder of the running executable, from /proc/self/exe; "" when it cannot be read.
std::string executableFolder() {
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    const std::string executable(path, static_cast<size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

template <typename Fn>
Fn bind(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

int main() {
    const std::string folder = executableFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "fennix: cannot find the program's own folder\n");
        return 1;
    }
    // By absolute path only: a library of the same name elsewhere on the search path is
    // never picked up.
    const std::string libraryPath = folder + "/libhollin.so";
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "fennix: cannot load %s: %s\n", libraryPath.c_str(), dlerror());
        return 1;
    }

    auto version = bind<const char* (*)()>(library, "qmx_version");
    auto init = bind<int (*)(int, int, int, int, int)>(library, "qmx_init");
    auto shutdown = bind<void (*)()>(library, "qmx_shutdown");
    auto logPop = bind<int (*)(char*, int)>(library, "qmx_log_pop");
    if (version == nullptr || init == nullptr || shutdown == nullptr || logPop == nullptr) {
        std::fprintf(stderr, "fennix: %s lacks the core's lifecycle exports\n", libraryPath.c_str());
        return 1;
    }

    std::printf("fennix: native core %s from %s\n", version(), libraryPath.c_str());
    const int result = init(48000, 2, 1280, 720, 30);
    const char* meaning = result == 0    ? "everything started"
                          : result == -1 ? "audio engine failed, compositor runs"
                                         : "compositor failed";
    std::printf("fennix: qmx_init(48000, 2, 1280, 720, 30) = %d (%s)\n", result, meaning);

    // What the units found, for those this library already carries.
    if (auto count = bind<int (*)(int)>(library, "qmx_device_count")) {
        std::printf("fennix: %d capture and %d playback audio devices\n", count(0), count(1));
    }
    if (auto count = bind<int (*)()>(library, "qmx_camera_count")) {
        std::printf("fennix: %d cameras\n", count());
    }
    if (auto count = bind<int (*)()>(library, "qmx_display_count")) {
        std::printf("fennix: %d displays\n", count());
    }

    char line[256] = {};
    while (logPop(line, sizeof line) == 1) {
        std::printf("  %s\n", line);
    }
    shutdown();
    return 0;
}
