// Display, window and region capture: one thread per captured source, pushing B, G, R, A
// pictures at the requested rate through the X11 layer.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_geometry.h"
#include "capture/cursor_blend.h"
#include "core/core.h"
#include "core/keyed_mutexes.h"
#include "hollin.h"
#include "platform/capture/x11_screen.h"
#include "video/source_feeders.h"

namespace {

enum ScreenCaptureMode { kModeDisplay = 0, kModeWindow = 1, kModeRegion = 2 };

struct DisplayEntry {
    CaptureRect rect;
    std::string label;
};

struct WindowEntry {
    int64_t handle = 0;
    std::string title;
};

struct ScreenCapture {
    int source = -1;
    int mode = kModeRegion;
    int display = 0;
    int fps = 30;
    bool cursor = false;
    uint32_t window = 0;
    CaptureRect rect;
    CoreThread thread;
    std::atomic<bool> running{false};
};

struct CaptureUnit {
    // Guards displays, windows and captures. A capture thread takes it only to read its display's
    // entry; threads are joined outside it.
    std::mutex lock;
    std::vector<DisplayEntry> displays;
    std::vector<WindowEntry> windows;
    std::map<int, std::unique_ptr<ScreenCapture>> captures;
    // A start of a source (with the stop of its previous capture) runs alone, so two starts
    // at once never replace a capture whose thread still runs.
    KeyedMutexes starts;
};

CaptureUnit& unit() {
    static CaptureUnit* u = new CaptureUnit();  // process lifetime: threads may still reach it at exit
    return *u;
}

// Rebuilds the display list; false (list empty) when there is no X display.
bool enumerateDisplaysLocked(CaptureUnit& u) {
    u.displays.clear();
    std::string error;
    std::unique_ptr<X11Screen> x = X11Screen::open(&error);
    if (!x) return false;
    std::vector<X11Monitor> monitors = x->monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const X11Monitor& m = monitors[i];
        DisplayEntry e;
        e.rect = {m.x, m.y, m.x + m.width, m.y + m.height};
        e.label = capture_display_label(static_cast<int>(i) + 1, m.width, m.height, m.primary);
        u.displays.push_back(e);
    }
    return true;
}

void push(int source, const std::vector<uint8_t>& picture, int w, int h) {
    qmx_source_push_rgba(source, picture.data(), w, h, w * 4, 1, core_now_us());
}

// Paces a loop at fps on the core clock: sleeps until the next slot, with a catch-up limit of 1 s.
class Pacer {
public:
    explicit Pacer(int fps) : interval_(1.0 / fps), next_(core_now_seconds()) {}
    // true when it slept (the caller loops again to re-check its running flag).
    bool wait() {
        const double now = core_now_seconds();
        if (next_ > now) {
            core_sleep_ms(static_cast<int>((next_ - now) * 1000.0));
            return true;
        }
        next_ += interval_;
        if (now - next_ > 1.0) next_ = now;
        return false;
    }

private:
    double interval_;
    double next_;
};

void captureLoop(ScreenCapture* cap, X11Screen& x) {
    Pacer pacer(cap->fps);
    std::vector<uint8_t> picture;
    CursorImage pointer;
    while (cap->running.load()) {
        if (pacer.wait()) continue;
        int originX = cap->rect.left;
        int originY = cap->rect.top;
        int width = cap->rect.width();
        int height = cap->rect.height();
        if (cap->mode == kModeWindow) {
            const X11WindowState state = x.windowGeometry(cap->window, &originX, &originY, &width, &height);
            if (state == X11WindowState::Gone) {
                // The source keeps its last picture.
                core_log("screen: window 0x%08x closed; capture of source %d ended", cap->window, cap->source);
                return;
            }
            if (state == X11WindowState::Failed) continue;
        }
        const int w = capture_even(width);
        const int h = capture_even(height);
        if (w < 2 || h < 2) {
            core_sleep_ms(100);
            continue;
        }
        picture.resize(static_cast<size_t>(w) * h * 4);
        const bool ok = cap->mode == kModeWindow ? x.grabWindow(cap->window, w, h, picture.data())
                                                 : x.grabDesktop(originX, originY, w, h, picture.data());
        if (!ok) continue;
        if (cap->cursor && x.cursor(&pointer)) cursor_blend(pointer, picture.data(), w, h, originX, originY);
        push(cap->source, picture, w, h);
    }
}

void captureThread(void* arg) {
    core_thread_name("hollin-capture");
    auto* cap = static_cast<ScreenCapture*>(arg);
    std::string error;
    std::unique_ptr<X11Screen> x = X11Screen::open(&error);
    if (!x) {
        core_log("screen: capture of source %d ended: %s", cap->source, error.c_str());
        return;
    }
    captureLoop(cap, *x);
}

// Stops every running capture; video shutdown calls it before it frees the sources.
void stopAllCaptures() {
    std::vector<int> sources;
    {
        std::lock_guard<std::mutex> guard(unit().lock);
        for (auto& entry : unit().captures) sources.push_back(entry.first);
    }
    for (int source : sources) qmx_screen_stop(source);
}

}  // namespace

extern "C" {

QMX_API int qmx_display_count(void) {
    CaptureUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    enumerateDisplaysLocked(u);
    return static_cast<int>(u.displays.size());
}

QMX_API const char* qmx_display_name(int index) {
    CaptureUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    if (index < 0 || index >= static_cast<int>(u.displays.size())) return "";
    // A copy of this thread's: the next enumeration replaces the list.
    thread_local std::string copy;
    copy = u.displays[index].label;
    return copy.c_str();
}

QMX_API int qmx_window_count(void) {
    CaptureUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    u.windows.clear();
    std::string error;
    std::unique_ptr<X11Screen> x = X11Screen::open(&error);
    if (!x) return 0;
    for (const X11Window& w : x->windows()) u.windows.push_back({static_cast<int64_t>(w.id), w.title});
    return static_cast<int>(u.windows.size());
}

QMX_API int64_t qmx_window_handle(int index) {
    CaptureUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    if (index < 0 || index >= static_cast<int>(u.windows.size())) return 0;
    return u.windows[index].handle;
}

QMX_API const char* qmx_window_title(int index) {
    CaptureUnit& u = unit();
    std::lock_guard<std::mutex> guard(u.lock);
    if (index < 0 || index >= static_cast<int>(u.windows.size())) return "";
    // A copy of this thread's: the next enumeration replaces the list.
    thread_local std::string copy;
    copy = u.windows[index].title;
    return copy.c_str();
}

QMX_API int qmx_screen_start(int source, int mode, int display, int64_t window, int x, int y, int w, int h,
                             int fps, int cursor) {
    std::lock_guard<std::mutex> startGuard(unit().starts.of(source));
    qmx_screen_stop(source);
    auto cap = std::make_unique<ScreenCapture>();
    cap->source = source;
    cap->mode = (mode == kModeDisplay || mode == kModeWindow) ? mode : kModeRegion;
    cap->display = display;
    cap->fps = fps > 0 ? fps : 30;
    cap->cursor = cursor != 0;
    cap->window = static_cast<uint32_t>(window);

    CaptureUnit& u = unit();
    {
        std::lock_guard<std::mutex> guard(u.lock);
        std::string error;
        std::unique_ptr<X11Screen> screen = X11Screen::open(&error);
        if (!screen) {
            core_log("screen: capture of source %d cannot start: %s", source, error.c_str());
            return -1;
        }
        if (u.displays.empty()) enumerateDisplaysLocked(u);
        const bool known = display >= 0 && display < static_cast<int>(u.displays.size());
        if (cap->mode == kModeDisplay && !known) {
            core_log("screen: capture of source %d cannot start: no display %d", source, display);
            return -1;
        }
        const CaptureRect reference =
            known ? u.displays[display].rect : CaptureRect{0, 0, screen->rootWidth(), screen->rootHeight()};
        cap->rect = cap->mode == kModeDisplay ? reference : capture_region(reference, x, y, w, h);
        if (cap->mode == kModeWindow && (window <= 0 || window > UINT32_MAX || !screen->isWindow(cap->window)))
            return -1;
    }
    cap->running.store(true);
    ScreenCapture* raw = cap.get();
    if (core_thread_start(&raw->thread, captureThread, raw) != 0) {
        core_log("screen: capture thread for source %d could not start", source);
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(u.lock);
        u.captures[source] = std::move(cap);
    }
    video_feeders_register(stopAllCaptures);
    return 0;
}

QMX_API void qmx_screen_stop(int source) {
    CaptureUnit& u = unit();
    std::unique_ptr<ScreenCapture> cap;
    {
        std::lock_guard<std::mutex> guard(u.lock);
        auto it = u.captures.find(source);
        if (it == u.captures.end()) return;
        cap = std::move(it->second);
        u.captures.erase(it);
    }
    cap->running.store(false);
    core_thread_join(&cap->thread);
}

}  // extern "C"
