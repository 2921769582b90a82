// A small layer over X11 (XCB) for display, window and region capture: the displays from RandR,
// the top-level windows with their titles, pictures of the desktop or of one window through
// MIT-SHM (and Composite for windows), and the pointer from XFixes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/cursor_blend.h"

struct X11Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    std::string name;
};

struct X11Window {
    uint32_t id = 0;
    std::string title;
};

enum class X11WindowState { Present, Gone, Failed };

class X11Screen {
public:
    // Connects to $DISPLAY; null with the reason in `error` when there is no usable display.
    static std::unique_ptr<X11Screen> open(std::string* error);
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    int rootWidth() const;
    int rootHeight() const;

    // Monitors from RandR, primary first when RandR names one; the whole screen when RandR has none.
    std::vector<X11Monitor> monitors();
    // Viewable, titled, at least 50 x 50 normal top-level windows: the window manager's client list
    // when one runs, the root's mapped children otherwise.
    std::vector<X11Window> windows();
    bool isWindow(uint32_t window);
    // The window's content size and its top-left corner on the desktop.
    X11WindowState windowGeometry(uint32_t window, int* x, int* y, int* width, int* height);

    // Copies a width x height picture of the desktop at (x, y) as B, G, R, A rows of width * 4
    // bytes; parts outside the screen are black. Alpha bytes are forced to 255.
    bool grabDesktop(int x, int y, int width, int height, uint8_t* dst);
    // Copies the top-left width x height of the window's own content (also when it is covered).
    bool grabWindow(uint32_t window, int width, int height, uint8_t* dst);
    // The pointer's current image and position; false when it cannot be read.
    bool cursor(CursorImage* out);

private:
    struct Impl;
    explicit X11Screen(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
