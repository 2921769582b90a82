/*
 * Lists the monitors and windows of an X display and copies the desktop, one window or the cursor
 * image into memory, over a single xcb connection. open() connects, picks the default screen and
 * records which extensions can be used; later calls read those flags and fall back or give up when
 * one is missing. Both grabs go through Impl::getImage, which uses one shared-memory segment kept
 * between calls and plain GetImage when the segment cannot be set up. Pixels come out as four
 * bytes each with the alpha byte forced to 255. Windows redirected for grabbing stay redirected
 * until the object is destroyed.
 */
#include "platform/capture/x11_screen.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Owns a reply from xcb, which the library allocates with malloc and leaves the caller to free. A
// null reply means the request failed, so test it before using the arrow; freeing null does
// nothing. Copying is disabled because two owners would free the same reply twice.
template <typename T>
struct ReplyPtr {
    T* p = nullptr;
    explicit ReplyPtr(T* r) : p(r) {}
    ~ReplyPtr() { std::free(p); }
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A 24-bit deep picture leaves the fourth byte of each pixel undefined, and cleared areas have it
// at 0. Pixel 2, for example, has its alpha at byte 2 * 4 + 3 = 11.
void forceOpaque(uint8_t* px, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) px[i * 4 + 3] = 255;
}

}  // namespace

// Holds the connection and what lives as long as it does. Its destructor also cleans up after an
// open() that gave up early, when some members are still at their defaults.
struct X11Screen::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    bool hasShm = false;
    bool hasComposite = false;
    bool hasXfixes = false;
    bool hasRandr = false;
    // One shared-memory segment, grown when a bigger picture is asked for.
    xcb_shm_seg_t seg = 0;
    // shmId, shmAddr and shmSize describe the segment together with seg; a null shmAddr means
    // there is none attached.
    int shmId = -1;
    uint8_t* shmAddr = nullptr;
    size_t shmSize = 0;
    std::vector<xcb_window_t> redirected;  // windows this connection redirected off-screen

    // Unredirecting and detaching are requests on the connection, so both come before the
    // disconnect.
    ~Impl() {
        for (xcb_window_t w : redirected) xcb_composite_unredirect_window(conn, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        releaseShm();
        if (conn) xcb_disconnect(conn);
    }

    void releaseShm() {
        if (shmAddr) {
            xcb_shm_detach(conn, seg);
            // Sent at once, so the server lets go of the old segment now and not whenever the next
            // request happens to be flushed.
            xcb_flush(conn);
            shmdt(shmAddr);
        }
        shmAddr = nullptr;
        shmSize = 0;
        shmId = -1;
    }

    // Makes the segment hold at least the given bytes. It is reused while big enough and replaced,
    // never shrunk, when too small: after a 1920 x 1080 grab (8294400 bytes) smaller pictures need
    // no new one. False sends getImage() to the plain path.
    bool ensureShm(size_t bytes) {
        if (!hasShm) return false;
        if (shmAddr && shmSize >= bytes) return true;
        releaseShm();
        shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0) return false;
        void* addr = shmat(shmId, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(shmId, IPC_RMID, nullptr);
            shmId = -1;
            return false;
        }
        seg = xcb_generate_id(conn);
        xcb_void_cookie_t ck = xcb_shm_attach_checked(conn, seg, static_cast<uint32_t>(shmId), 0);
        // Waiting for the answer matters: the server must have attached before the id is marked
        // for removal below, because it may be unable to attach to a segment already marked.
        xcb_generic_error_t* err = xcb_request_check(conn, ck);
        // The segment goes away by itself once both sides have detached.
        shmctl(shmId, IPC_RMID, nullptr);
        if (err) {
            std::free(err);
            shmdt(addr);
            hasShm = false;  // e.g. a display on another machine: use plain GetImage from now on
            return false;
        }
        shmAddr = static_cast<uint8_t*>(addr);
        shmSize = bytes;
        return true;
    }

    // Reads a width x height ZPixmap of 32-bit pixels from a drawable into dst (rows width * 4).
    bool getImage(xcb_drawable_t drawable, int x, int y, int width, int height, uint8_t* dst, int dstStride) {
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        // Only a segment that cannot be set up leads to the plain request further down. If the
        // shared-memory request itself fails, as when the area reaches outside the drawable, the
        // function returns false without a second try.
        if (ensureShm(bytes)) {
            auto ck = xcb_shm_get_image(conn, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
            xcb_generic_error_t* err = nullptr;
            ReplyPtr<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(conn, ck, &err));
            if (err) std::free(err);
            // The copy assumes four bytes per pixel. A shallower drawable, such as a 16-bit one,
            // packs its pixels differently and is refused.
            if (!r || r->depth < 24) return false;
            // Copied row by row because the source is packed at width * 4 while dstStride can be
            // larger, as when grabDesktop() fills part of a wider picture.
            for (int row = 0; row < height; ++row)
                std::memcpy(dst + static_cast<size_t>(row) * dstStride, shmAddr + static_cast<size_t>(row) * width * 4,
                            static_cast<size_t>(width) * 4);
            return true;
        }
        auto ck = xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
                                static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u);
        xcb_generic_error_t* err = nullptr;
        ReplyPtr<xcb_get_image_reply_t> r(xcb_get_image_reply(conn, ck, &err));
        if (err) std::free(err);
        if (!r || r->depth < 24) return false;
        const int len = xcb_get_image_data_length(r.p);
        // A shorter reply would make the row copies read past its end.
        if (len < static_cast<int>(bytes)) return false;
        const uint8_t* src = xcb_get_image_data(r.p);
        for (int row = 0; row < height; ++row)
            std::memcpy(dst + static_cast<size_t>(row) * dstStride, src + static_cast<size_t>(row) * width * 4,
                        static_cast<size_t>(width) * 4);
        return true;
    }

    // The 0 lets the server create the name if it doesn't exist yet, so a name no program has used
    // still gives an atom; it simply matches nothing. NONE comes back only when the request fails.
    xcb_atom_t atom(const char* name) {
        auto ck = xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
        ReplyPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn, ck, nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // Lengths in the request count 32-bit units, so 1024 reads at most 4096 bytes and a longer
    // text is cut there. A missing property, or one not made of bytes, gives an empty string.
    std::string textProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        auto ck = xcb_get_property(conn, 0, w, prop, type, 0, 1024);
        ReplyPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(conn, ck, nullptr));
        if (!r || r->format != 8) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
    }

    // Reads a property of 32-bit values: atoms, or window ids for the client list. The value
    // length is in bytes, so 12 bytes make 12 / 4 = 3 entries. A missing property gives an empty
    // list.
    std::vector<uint32_t> atomsProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        auto ck = xcb_get_property(conn, 0, w, prop, type, 0, 4096);
        ReplyPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(conn, ck, nullptr));
        if (!r || r->format != 32) return {};
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
        return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
    }
};

X11Screen::X11Screen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because destroying the unique_ptr needs its full type.
X11Screen::~X11Screen() = default;

std::unique_ptr<X11Screen> X11Screen::open(std::string* error) {
    auto impl = std::make_unique<Impl>();
    int screenNum = 0;
    // A null name means the display from the DISPLAY environment variable, which may also choose
    // the screen number returned here.
    impl->conn = xcb_connect(nullptr, &screenNum);
    // xcb hands back a connection object even when connecting failed, and that too must be
    // disconnected; Impl's destructor does it on this return.
    if (!impl->conn || xcb_connection_has_error(impl->conn)) {
        if (error) *error = "no X display";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    // The iterator steps one screen at a time. If it runs out before reaching the number, rem is 0
    // and there is no screen to use.
    for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        if (error) *error = "no X screen";
        return nullptr;
    }
    impl->screen = it.data;
    xcb_connection_t* c = impl->conn;
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
        // Presence is enough here; whether the server can really attach our memory is found out by
        // the first ensureShm().
        impl->hasShm = ext && ext->present;
    }
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_composite_id);
        if (ext && ext->present) {
            ReplyPtr<xcb_composite_query_version_reply_t> v(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
            // Version 0.2 brought the request that names a window's pixmap, which grabWindow()
            // depends on.
            impl->hasComposite = v && (v->major_version > 0 || v->minor_version >= 2);
        }
    }
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (ext && ext->present) {
            ReplyPtr<xcb_xfixes_query_version_reply_t> v(
                xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
            // The version exchange is needed as well as the flag: XFixes expects a client to state
            // its version before using other requests.
            impl->hasXfixes = v && v->major_version >= 1;
        }
    }
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
        if (ext && ext->present) {
            ReplyPtr<xcb_randr_query_version_reply_t> v(
                xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
            // The monitor list request arrived in RandR 1.5, so a 1.4 server leaves this false and
            // monitors() reports the whole screen as one.
            impl->hasRandr = v && (v->major_version > 1 || v->minor_version >= 5);
        }
    }
    return std::unique_ptr<X11Screen>(new X11Screen(std::move(impl)));
}

int X11Screen::rootWidth() const { return impl_->screen->width_in_pixels; }
int X11Screen::rootHeight() const { return impl_->screen->height_in_pixels; }

// Never returns an empty list: without RandR, or when it names no usable monitor, the whole screen
// stands in as a single primary one. The last argument of the request asks for active monitors
// only.
std::vector<X11Monitor> X11Screen::monitors() {
    std::vector<X11Monitor> out;
    xcb_connection_t* c = impl_->conn;
    if (impl_->hasRandr) {
        ReplyPtr<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, impl_->screen->root, 1), nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
                X11Monitor m;
                m.x = it.data->x;
                m.y = it.data->y;
                m.width = it.data->width;
                m.height = it.data->height;
                m.primary = it.data->primary != 0;
                ReplyPtr<xcb_get_atom_name_reply_t> n(
                    xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr));
                // The name arrives as an atom and needs a request of its own. If that fails, the
                // monitor is kept without a name.
                if (n) m.name.assign(xcb_get_atom_name_name(n.p), xcb_get_atom_name_name_length(n.p));
                if (m.width > 0 && m.height > 0) out.push_back(m);
            }
        }
    }
    // X names a primary monitor only when someone chose one; otherwise the monitor at the
    // desktop's origin is the main one, as it is where a primary display always sits.
    const bool anyPrimary = std::any_of(out.begin(), out.end(), [](const X11Monitor& m) { return m.primary; });
    if (!anyPrimary) {
        for (X11Monitor& m : out) {
            if (m.x == 0 && m.y == 0) {
                m.primary = true;
                break;
            }
        }
    }
    if (out.empty()) {
        X11Monitor whole;
        whole.width = rootWidth();
        whole.height = rootHeight();
        whole.primary = true;
        whole.name = "screen";
        out.push_back(whole);
    }
    return out;
}

// Takes the window manager's client list and keeps what a user would recognise as an open window.
// Windows can vanish while this runs; their requests then give null or empty replies and the
// checks below drop them.
std::vector<X11Window> X11Screen::windows() {
    xcb_connection_t* c = impl_->conn;
    const xcb_window_t root = impl_->screen->root;
    const xcb_atom_t clientList = impl_->atom("_NET_CLIENT_LIST");
    const xcb_atom_t netWmName = impl_->atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = impl_->atom("UTF8_STRING");
    const xcb_atom_t wmState = impl_->atom("_NET_WM_STATE");
    const xcb_atom_t hidden = impl_->atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t wmType = impl_->atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t typeNormal = impl_->atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t typeDialog = impl_->atom("_NET_WM_WINDOW_TYPE_DIALOG");

    std::vector<uint32_t> candidates = impl_->atomsProperty(root, clientList, XCB_ATOM_WINDOW);
    // Without a window manager that publishes the list, the root's direct children are used and
    // the same checks apply to them.
    if (candidates.empty()) {
        ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.p);
            candidates.assign(kids, kids + xcb_query_tree_children_length(tree.p));
        }
    }
    std::vector<X11Window> out;
    for (uint32_t w : candidates) {
        ReplyPtr<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        // Visible: mapped and viewable; pop-ups that bypass the window manager are not windows.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->override_redirect) continue;
        // Input-only windows receive events but have no pixels to grab.
        if (attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        // Minimised.
        const std::vector<uint32_t> state = impl_->atomsProperty(w, wmState, XCB_ATOM_ATOM);
        if (std::find(state.begin(), state.end(), hidden) != state.end()) continue;
        // Tool windows: docks, toolbars, menus, utilities and the like.
        const std::vector<uint32_t> types = impl_->atomsProperty(w, wmType, XCB_ATOM_ATOM);
        // Only the first type counts, as the property lists the preferred one first. A window that
        // states no type is kept.
        if (!types.empty() && types[0] != typeNormal && types[0] != typeDialog) continue;
        std::string title = impl_->textProperty(w, netWmName, utf8);
        // Older programs set only WM_NAME, in differing text encodings, so any type is accepted. A
        // window with no title at all is skipped.
        if (title.empty()) title = impl_->textProperty(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        if (title.empty()) continue;
        ReplyPtr<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!geo || geo->width < 50 || geo->height < 50) continue;
        out.push_back({w, title});
    }
    return out;
}

// Window id 0 means none in X, so it is turned down without asking the server. Otherwise a
// successful attributes reply is the proof that the window exists.
bool X11Screen::isWindow(uint32_t window) {
    if (window == 0) return false;
    xcb_connection_t* c = impl_->conn;
    xcb_generic_error_t* err = nullptr;
    ReplyPtr<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &err));
    if (err) std::free(err);
    return static_cast<bool>(attrs);
}

// Separates a window that no longer exists (Gone) from a request that failed for another reason
// (Failed). The four outputs are written only when the result is Present.
X11WindowState X11Screen::windowGeometry(uint32_t window, int* x, int* y, int* width, int* height) {
    xcb_connection_t* c = impl_->conn;
    xcb_generic_error_t* err = nullptr;
    ReplyPtr<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &err));
    if (err) {
        // These codes mean that the id names no window or drawable.
        const bool gone = err->error_code == XCB_WINDOW || err->error_code == XCB_DRAWABLE;
        std::free(err);
        return gone ? X11WindowState::Gone : X11WindowState::Failed;
    }
    if (!geo) return X11WindowState::Failed;
    // The geometry reply gives a position relative to the parent, which is often a frame added by
    // the window manager. Translating the window's own 0,0 to the root gives its place on the
    // desktop.
    ReplyPtr<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, impl_->screen->root, 0, 0), nullptr));
    if (!at) return X11WindowState::Failed;
    *x = at->dst_x;
    *y = at->dst_y;
    *width = geo->width;
    *height = geo->height;
    return X11WindowState::Present;
}

// Fills dst with width x height packed pixels, so dst must hold width * height * 4 bytes. An area
// wholly outside the screen still succeeds, as a black picture.
bool X11Screen::grabDesktop(int x, int y, int width, int height, uint8_t* dst) {
    // X refuses a picture that reaches past the screen: read the part inside, black elsewhere.
    const int l = std::max(x, 0);
    const int t = std::max(y, 0);
    const int r = std::min(x + width, rootWidth());
    const int b = std::min(y + height, rootHeight());
    const size_t stride = static_cast<size_t>(width) * 4;
    if (l >= r || t >= b) {
        std::memset(dst, 0, stride * height);
    } else {
        // Cleared only when some edge was cut off; otherwise the image covers the whole buffer.
        if (l != x || t != y || r != x + width || b != y + height) std::memset(dst, 0, stride * height);
        // Skips the rows and columns that lie outside. With x = -100 and width = 800 on a
        // 1920-wide screen, l is 0 and r is 700, so 700 columns are written starting 400 bytes
        // into each 3200-byte row.
        uint8_t* at = dst + static_cast<size_t>(t - y) * stride + static_cast<size_t>(l - x) * 4;
        if (!impl_->getImage(impl_->screen->root, l, t, r - l, b - t, at, static_cast<int>(stride))) return false;
    }
    forceOpaque(dst, static_cast<size_t>(width) * height);
    return true;
}

// Tries the window's off-screen pixmap first and the window itself second. The size comes from the
// caller and has to fit the window, as the server refuses an area that reaches outside it.
bool X11Screen::grabWindow(uint32_t window, int width, int height, uint8_t* dst) {
    xcb_connection_t* c = impl_->conn;
    bool ok = false;
    if (impl_->hasComposite) {
        // Redirected, the window keeps its whole content in a pixmap even while covered.
        if (std::find(impl_->redirected.begin(), impl_->redirected.end(), window) == impl_->redirected.end()) {
            // Done once per window and left in place, so later grabs find the content already
            // kept. Automatic mode leaves the server drawing the window on screen as before.
            xcb_composite_redirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            impl_->redirected.push_back(window);
        }
        // Named afresh for each grab, because the server gives a window a new pixmap when it is
        // resized and an older name would keep showing the old one.
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_void_cookie_t ck = xcb_composite_name_window_pixmap_checked(c, window, pixmap);
        xcb_generic_error_t* err = xcb_request_check(c, ck);
        if (!err) {
            ok = impl_->getImage(pixmap, 0, 0, width, height, dst, width * 4);
            // Frees only this name; the window goes on using the pixmap.
            xcb_free_pixmap(c, pixmap);
        } else {
            std::free(err);
        }
    }
    // Reached without Composite, when the pixmap could not be named (as for an unmapped window) or
    // when reading it failed. A direct read doesn't guarantee the content of parts covered by
    // other windows.
    if (!ok) ok = impl_->getImage(window, 0, 0, width, height, dst, width * 4);
    if (ok) forceOpaque(dst, static_cast<size_t>(width) * height);
    return ok;
}

// Returns false without touching the output when XFixes is missing or the request fails.
bool X11Screen::cursor(CursorImage* out) {
    if (!impl_->hasXfixes) return false;
    xcb_connection_t* c = impl_->conn;
    ReplyPtr<xcb_xfixes_get_cursor_image_reply_t> r(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!r) return false;
    out->x = r->x;
    out->y = r->y;
    // The hot spot is an offset inside the picture: with the pointer at 500 and a hot spot of 4,
    // the picture's left edge is at 496.
    out->hotX = r->xhot;
    out->hotY = r->yhot;
    out->width = r->width;
    out->height = r->height;
    const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r.p);
    const int n = xcb_xfixes_get_cursor_image_cursor_image_length(r.p);
    // One 32-bit value per pixel, copied because the reply is freed on return. The max keeps a
    // negative length from producing a backwards range.
    out->argb.assign(px, px + std::max(n, 0));
    return true;
}
