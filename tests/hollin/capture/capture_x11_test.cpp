// Display, window and region capture against a real X server (Xvfb, started by the test's
// wrapper) with windows of known colours that the test draws itself.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "hollin.h"

namespace {

// A connection of the test's own, for making and drawing windows.
class TestDisplay {
public:
    TestDisplay() {
        // A null name takes the display from DISPLAY. xcb_connect returns an object even when it
        // fails, so the error has to be asked for separately.
        conn_ = xcb_connect(nullptr, nullptr);
        EXPECT_EQ(xcb_connection_has_error(conn_), 0);
        // The first screen of the server. The pointer leads into the connection's own set-up data
        // and ends with the connection.
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    }
    ~TestDisplay() { xcb_disconnect(conn_); }

    // Creates and maps a window, then waits for the server, so the window exists for other
    // connections when this returns. A null type leaves the type property unset.
    xcb_window_t window(int x, int y, int w, int h, uint32_t rgb, const std::string& title,
                        const char* type = nullptr) {
        const xcb_window_t win = xcb_generate_id(conn_);
        // As the background pixel this colour is painted by the server itself, so no drawing call
        // is needed after mapping.
        const uint32_t values[] = {rgb};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        // An empty title sets no name property, which gives the tests a truly untitled window.
        if (!title.empty())
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(title.size()), title.data());
        if (type) {
            const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
            const xcb_atom_t value = atom(type);
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, win, typeAtom, XCB_ATOM_ATOM, 32, 1, &value);
        }
        xcb_map_window(conn_, win);
        xcb_flush(conn_);
        sync();
        return win;
    }

    // Coordinates are relative to the window. The graphics context exists for this one rectangle
    // and is freed at once.
    void fill(xcb_window_t win, int x, int y, int w, int h, uint32_t rgb) {
        const xcb_gcontext_t gc = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc, win, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                                   static_cast<uint16_t>(h)};
        xcb_poly_fill_rectangle(conn_, win, gc, 1, &r);
        xcb_free_gc(conn_, gc);
        sync();
    }

    void destroy(xcb_window_t win) {
        xcb_destroy_window(conn_, win);
        sync();
    }

    void warpPointer(int x, int y) {
        // With no source window the source rectangle is ignored, and with the root as destination
        // the position is absolute.
        xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
        sync();
    }

    // Adds a RandR monitor with the xrandr tool; false when the tool or the server refuses it.
    bool addMonitor(const char* name, int x, int y, int w, int h) {
        char cmd[256];
        // The numbers after the slashes are the size in millimetres; "none" ties the monitor to no
        // output.
        std::snprintf(cmd, sizeof cmd, "xrandr --setmonitor %s %d/300x%d/200+%d+%d none", name, w, h, x, y);
        return std::system(cmd) == 0;
    }

    uint32_t rootPixel(int x, int y) {
        // Reads a single pixel from the root window; ~0u asks for all bit planes.
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, x, y, 1, 1, ~0u), nullptr);
        // A failed request gives 0xadbeef after the mask, which differs from the three test
        // colours.
        uint32_t v = r ? *reinterpret_cast<uint32_t*>(xcb_get_image_data(r)) : 0xdeadbeef;
        std::free(r);
        // The top byte of a 24-bit pixel is padding and may hold anything, so it is masked off.
        return v & 0xFFFFFF;
    }

    // A round trip that reads pixels: the server has drawn everything asked before it answers.
    void sync() { rootPixel(0, 0); }

private:
    xcb_atom_t atom(const char* name) {
        // The 0 lets the server create an atom that does not exist yet. The reply belongs to the
        // caller and is freed; free accepts null.
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// Written as 0xRRGGBB and passed to the server as raw pixel values, which relies on a TrueColor
// visual with red in the high byte. rgbAt() builds its result in the same order.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// Runs a screen source and a separate X connection side by side: the test draws through x_, the
// capture sees the result through the server, and picture() fetches what reached the source.
class CaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/with-xvfb.sh";
        ASSERT_EQ(compositor_start(320, 180, 30), 0);
        source_ = qmx_source_create(1, "screen");
        ASSERT_GE(source_, 0);
    }
    void TearDown() override {
        // The capture ends before its windows are destroyed, so it does not lose its target while
        // running.
        qmx_screen_stop(source_);
        for (xcb_window_t w : made_) x_.destroy(w);
        compositor_stop();
    }

    // Remembers the window so that TearDown destroys it even when the test ends early.
    xcb_window_t window(int x, int y, int w, int h, uint32_t rgb, const std::string& title, const char* type = nullptr) {
        made_.push_back(x_.window(x, y, w, h, rgb, title, type));
        return made_.back();
    }

    // Polls for about three seconds against the source's total count, not the number of new
    // frames.
    bool waitForFrames(int atLeast) {
        for (int i = 0; i < 300; ++i) {
            if (qmx_source_frames(source_) >= atLeast) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The source's picture at its own size as R, G, B, A bytes.
    std::vector<uint8_t> picture() {
        const int w = qmx_source_width(source_);
        const int h = qmx_source_height(source_);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        // The size is checked first, so a source without a picture is not grabbed; callers see an
        // empty vector and must test for it before reading pixels.
        if (w < 1 || h < 1 || qmx_monitor_grab(2, source_, px.data(), w, h) != 1) return {};
        std::vector<uint8_t> bytes(px.size() * 4);
        // Copies the words in memory order, which is what makes the bytes come out as R, G, B, A.
        std::memcpy(bytes.data(), px.data(), bytes.size());
        return bytes;
    }

    // w must be the picture's real width, since it sets the row length. The alpha check runs for
    // every pixel read, so a transparent picture fails too.
    static uint32_t rgbAt(const std::vector<uint8_t>& px, int w, int x, int y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        EXPECT_EQ(p[3], 255) << "alpha at " << x << "," << y;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }

    TestDisplay x_;
    std::vector<xcb_window_t> made_;
    int source_ = -1;
};

TEST_F(CaptureX11Test, ListsDisplaysWithLabels) {
    const int count = qmx_display_count();
    ASSERT_GE(count, 1);
    EXPECT_STREQ(qmx_display_name(0), "Display 1 (1280x720) \u2014 main");
    EXPECT_STREQ(qmx_display_name(-1), "");
    EXPECT_STREQ(qmx_display_name(count), "");
    // The test X server takes RandR monitors: a refusal is a fault of the set-up, never a pass.
    ASSERT_TRUE(x_.addMonitor("FENNIX-SECOND", 640, 0, 640, 480)) << "xrandr could not add a second monitor";
    {
        ASSERT_EQ(qmx_display_count(), count + 1);
        std::vector<std::string> labels;
        for (int i = 0; i < count + 1; ++i) labels.emplace_back(qmx_display_name(i));
        // Labels are searched for and not tied to an index. Adding the monitor moves the main
        // display from number 1 to number 2.
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Display 1 (640x480)"), labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Display 2 (1280x720) \u2014 main"), labels.end());
        // The monitor belongs to the server and outlives this test's connection, so it is removed
        // here to keep the display list right for later tests.
        EXPECT_EQ(std::system("xrandr --delmonitor FENNIX-SECOND"), 0);
        EXPECT_EQ(qmx_display_count(), count);
    }
}

TEST_F(CaptureX11Test, ListsOnlyCapturableWindows) {
    // The one window that should be listed; the next three each break a single condition: a
    // utility type, no title, and a size of 40 x 40.
    const xcb_window_t normal = window(10, 10, 200, 150, kRed, "Fennix programme window");
    window(10, 200, 200, 150, kRed, "Fennix tool palette", "_NET_WM_WINDOW_TYPE_UTILITY");
    window(300, 10, 200, 150, kRed, "");
    window(300, 200, 40, 40, kRed, "Fennix tiny");
    const int count = qmx_window_count();
    std::vector<std::string> titles;
    // Stays 0 if the title is not found, so the comparison below then fails.
    int64_t handle = 0;
    for (int i = 0; i < count; ++i) {
        titles.emplace_back(qmx_window_title(i));
        if (titles.back() == "Fennix programme window") handle = qmx_window_handle(i);
    }
    // The handle is the X window id itself, which is what qmx_screen_start takes for a window.
    EXPECT_EQ(handle, static_cast<int64_t>(normal));
    for (const std::string& t : titles) {
        EXPECT_NE(t, "Fennix tool palette");
        EXPECT_NE(t, "Fennix tiny");
        EXPECT_FALSE(t.empty());
    }
    EXPECT_EQ(qmx_window_handle(count), 0);
    EXPECT_STREQ(qmx_window_title(-1), "");
}

TEST_F(CaptureX11Test, CapturesAWindowEvenWhenCovered) {
    // The odd size 161x121 must come out as 160x120. The cover spans 20 to 99 inside the window,
    // so 50,50 is hidden on screen while 0,0 is not.
    const xcb_window_t win = window(100, 100, 161, 121, kRed, "Fennix captured window");
    window(120, 120, 80, 80, kBlue, "Fennix cover");
    // Here the second argument is 1 for a window; the other tests use 0 for a display and 2 for a
    // region. The last one asks for the pointer.
    ASSERT_EQ(qmx_screen_start(source_, 1, 0, win, 0, 0, 0, 0, 30, 0), 0);
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(qmx_source_width(source_), 160);
    EXPECT_EQ(qmx_source_height(source_), 120);
    const std::vector<uint8_t> px = picture();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(rgbAt(px, 160, 0, 0), kRed);
    EXPECT_EQ(rgbAt(px, 160, 50, 50), kRed);  // under the cover
}

TEST_F(CaptureX11Test, CapturesARegionAtEvenSize) {
    const xcb_window_t pattern = window(300, 200, 200, 100, kRed, "Fennix pattern");
    // The right half turns green, so the sample at x = 150 tells a correctly placed region from
    // one that is shifted or scaled.
    x_.fill(pattern, 100, 0, 100, 100, kGreen);
    // The region starts at the window's corner and asks for 201x61, which must be cut to 200x60.
    ASSERT_EQ(qmx_screen_start(source_, 2, 0, 0, 300, 200, 201, 61, 30, 0), 0);
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(qmx_source_width(source_), 200);
    EXPECT_EQ(qmx_source_height(source_), 60);
    const std::vector<uint8_t> px = picture();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(rgbAt(px, 200, 5, 5), kRed);
    EXPECT_EQ(rgbAt(px, 200, 150, 30), kGreen);
}

TEST_F(CaptureX11Test, CapturesTheWholeDisplay) {
    // Gives the display's top-left corner a known colour, so the sample at 10,10 shows that the
    // capture starts at the origin.
    window(0, 0, 64, 64, kBlue, "Fennix corner");
    ASSERT_EQ(qmx_display_count() >= 1, true);
    ASSERT_EQ(qmx_screen_start(source_, 0, 0, 0, 0, 0, 0, 0, 30, 0), 0);
    ASSERT_TRUE(waitForFrames(1));
    const int w = qmx_source_width(source_);
    EXPECT_GE(w, 640);
    EXPECT_EQ(w % 2, 0);
    const std::vector<uint8_t> px = picture();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(rgbAt(px, w, 10, 10), kBlue);
}

TEST_F(CaptureX11Test, PointerIsDrawnOnlyWhenAsked) {
    window(400, 300, 200, 200, kGreen, "Fennix pointer backdrop");
    // The pointer goes to the middle of the backdrop, 100,100 inside the captured region, so it is
    // not clipped at an edge.
    x_.warpPointer(500, 400);
    // Counts pixels that are not backdrop green; the 200 x 200 loop matches the region's size
    // exactly.
    auto differing = [&]() {
        const std::vector<uint8_t> px = picture();
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) n += rgbAt(px, 200, x, y) != kGreen;
        return n;
    };
    ASSERT_EQ(qmx_screen_start(source_, 2, 0, 0, 400, 300, 200, 200, 30, 0), 0);
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(differing(), 0);
    // The frame count runs on across the restart, so waiting for two more ensures the picture
    // comes from the capture with the pointer.
    const int before = qmx_source_frames(source_);
    ASSERT_EQ(qmx_screen_start(source_, 2, 0, 0, 400, 300, 200, 200, 30, 1), 0);
    ASSERT_TRUE(waitForFrames(before + 2));
    // The pointer's shape is up to the server, so just its presence is tested.
    EXPECT_GT(differing(), 0);
}

TEST_F(CaptureX11Test, AClosedWindowEndsItsCaptureAndKeepsTheLastPicture) {
    const xcb_window_t win = window(50, 400, 100, 80, kRed, "Fennix closing window");
    ASSERT_EQ(qmx_screen_start(source_, 1, 0, win, 0, 0, 0, 0, 60, 0), 0);
    ASSERT_TRUE(waitForFrames(2));
    x_.destroy(win);
    // win was the last one added, so this keeps TearDown from destroying it a second time.
    made_.pop_back();
    // A running capture pushes about nine pictures in 150 ms; an ended one none. A picture grabbed
    // just before the window went may still land, so the count is watched until it stands still.
    bool stopped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        const int frames = qmx_source_frames(source_);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Two equal counts 150 ms apart mean the capture has ended; otherwise the loop goes round
        // again until the deadline.
        stopped = qmx_source_frames(source_) == frames;
    }
    EXPECT_TRUE(stopped) << "the capture kept pushing pictures of a closed window";
    const std::vector<uint8_t> px = picture();
    ASSERT_FALSE(px.empty());
    // The source still holds the last picture although the window is gone.
    EXPECT_EQ(rgbAt(px, 100, 10, 10), kRed);
    // Stopping a capture that has already ended by itself must be harmless, and TearDown then
    // stops it once more.
    qmx_screen_stop(source_);
}

TEST_F(CaptureX11Test, RefusesWhatCannotBeCaptured) {
    // An id that belongs to no window, a negative handle and a display index beyond the list are
    // each refused by the start call itself.
    EXPECT_EQ(qmx_screen_start(source_, 1, 0, 0x7ffffff0, 0, 0, 0, 0, 30, 0), -1);
    EXPECT_EQ(qmx_screen_start(source_, 1, 0, -5, 0, 0, 0, 0, 30, 0), -1);
    EXPECT_EQ(qmx_screen_start(source_, 0, 5, 0, 0, 0, 0, 0, 30, 0), -1);
    qmx_screen_stop(source_);  // nothing runs: nothing happens
}

TEST_F(CaptureX11Test, WithoutADisplayNothingStarts) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string display = std::getenv("DISPLAY");
    // The fixture's own connection is already open and keeps working; calls that connect anew now
    // look for a server that is not there.
    setenv("DISPLAY", ":9876", 1);
    EXPECT_EQ(qmx_screen_start(source_, 2, 0, 0, 0, 0, 100, 100, 30, 0), -1);
    EXPECT_EQ(qmx_display_count(), 0);
    EXPECT_EQ(qmx_window_count(), 0);
    // Put back for later tests in this process, whose connections read the same variable.
    setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
