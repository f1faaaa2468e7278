// The X11 display: one X window per top-level window, the backing store put on screen with XPutImage,
// window regions through the shape extension, X input turned into the platform's messages.
//
// A watcher thread waits on the X connection and wakes the window thread's queue; the events themselves
// are read on that thread, inside message retrieval, so every message is made where the window lives.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/user/automation.h"
#include "platform/user/display.h"
#include "platform/user/display_backend.h"
#include "platform/user/paint.h"
#include "platform/user/x11.h"

namespace platform::user {

namespace detail {

namespace {

// Set while this thread is handling X events. A handler that gets back into message retrieval
// finds it set, so the nested poll returns at once and events keep their order.
thread_local bool polling = false;

// Keeps the X windows in step with the window registry. The maps are changed under the registry's
// lock, which created takes and then takes again through changed, so that lock has to be
// recursive.
class X11Display final : public DisplayBackend {
  public:
    // The thread that constructs the display becomes its owner, the only one on which poll reads
    // events. Without the shape extension, window regions have no effect on the X windows.
    explicit X11Display(::Display* d) : d_(d), owner_(currentThread()) {
        int ev, err;
        shape_ = XShapeQueryExtension(d_, &ev, &err);
        watcher_ = std::thread([this] { watch(); });
    }
    ~X11Display() override {
        stop_ = true;
        // The watcher uses the connection's descriptor, so it must have ended before the
        // connection closes. Its waits are short, at most 50 ms each, so it soon notices the stop
        // flag.
        if (watcher_.joinable()) watcher_.join();
        for (auto& [h, xw] : windows_) XDestroyWindow(d_, xw);
        XCloseDisplay(d_);
    }

    void created(HWND hwnd) override {
        std::lock_guard registry(state().lock);  // the maps below are read by presenting threads
        Window* w = find(hwnd);
        if (!w || windows_.count(hwnd)) return;
        XSetWindowAttributes a{};
        a.background_pixel = 0;
        // A pop-up with neither WS_BORDER nor WS_DLGFRAME bypasses the window manager, which would
        // otherwise decorate and place it.
        a.override_redirect = (w->style & WS_POPUP) && !(w->style & WS_CAPTION);
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | StructureNotifyMask;
        // X refuses windows of zero width or height, so an empty window still gets one pixel each
        // way.
        int cx = std::max<LONG>(1, w->rect.right - w->rect.left),
            cy = std::max<LONG>(1, w->rect.bottom - w->rect.top);
        ::Window xw =
            XCreateWindow(d_, DefaultRootWindow(d_), w->rect.left, w->rect.top, cx, cy, 0, 24, InputOutput,
                          CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
        windows_[hwnd] = xw;
        byX_[xw] = hwnd;
        // Position, title, shape and mapping are all set by changed, which needs both map entries
        // to be in place by now.
        changed(hwnd);
    }

    void destroyed(Window* w) override {
        std::lock_guard registry(state().lock);
        auto it = windows_.find(w->hwnd);
        if (it == windows_.end()) return;
        byX_.erase(it->second);
        XDestroyWindow(d_, it->second);
        windows_.erase(it);
        XFlush(d_);
    }

    // Pushes the whole current state of the window to X, whichever part of it changed. Handles
    // without an X window are ignored.
    void changed(HWND hwnd) override {
        std::lock_guard registry(state().lock);
        Window* w = find(hwnd);
        auto it = windows_.find(hwnd);
        if (!w || it == windows_.end()) return;
        ::Window xw = it->second;
        int cx = std::max<LONG>(1, w->rect.right - w->rect.left),
            cy = std::max<LONG>(1, w->rect.bottom - w->rect.top);
        XMoveResizeWindow(d_, xw, w->rect.left, w->rect.top, cx, cy);
        std::string title = toAnsi(w->text);
        XStoreName(d_, xw, title.c_str());
        if (shape_) {
            if (w->region) {
                std::vector<RECT> rects = gdi::GetRegionRects(w->region);
                std::vector<XRectangle> xr;
                for (const RECT& r : rects)
                    xr.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                            static_cast<unsigned short>(r.right - r.left),
                                            static_cast<unsigned short>(r.bottom - r.top)});
                // The region becomes the X window's outline, so what lies outside it is neither
                // shown nor clickable.
                XShapeCombineRectangles(d_, xw, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()),
                                        ShapeSet, Unsorted);
            } else {
                // A mask of None removes an earlier outline and brings back the full rectangle.
                XShapeCombineMask(d_, xw, ShapeBounding, 0, 0, None, ShapeSet);
            }
        }
        // A minimised window keeps WS_VISIBLE, so it has to be ruled out separately. Map and unmap
        // requests go out only on a change, which also means that later updates do not raise the
        // window again.
        bool visible = (w->style & WS_VISIBLE) && !w->minimized;
        if (visible && !mapped_[hwnd]) {
            XMapRaised(d_, xw);
            mapped_[hwnd] = true;
        } else if (!visible && mapped_[hwnd]) {
            XUnmapWindow(d_, xw);
            mapped_[hwnd] = false;
        }
        XFlush(d_);
    }

    void present(HWND hwnd) override {
        // Other threads present after drawing (ReleaseDC): the registry's lock keeps the window and its
        // backing store from being destroyed or resized while its pixels are put.
        std::lock_guard registry(state().lock);
        Window* w = find(hwnd);
        auto it = windows_.find(hwnd);
        auto shown = mapped_.find(hwnd);
        if (!w || it == windows_.end() || !w->backing || shown == mapped_.end() || !shown->second) return;
        gdi::Surface& s = *w->backing;
        // The image borrows the backing store's rows without copying them: 24-bit colour in 32-bit
        // pixels, with the surface's stride as the line length.
        XImage* img = XCreateImage(d_, DefaultVisual(d_, DefaultScreen(d_)), 24, ZPixmap, 0,
                                   reinterpret_cast<char*>(s.row(0)), static_cast<unsigned>(s.width()),
                                   static_cast<unsigned>(s.height()), 32, static_cast<int>(s.stride()));
        if (!img) return;
        // States the byte order of the pixels in memory, so that Xlib swaps them if the server
        // wants the other order.
        img->byte_order = LSBFirst;
        XPutImage(d_, it->second, DefaultGC(d_, DefaultScreen(d_)), img, 0, 0, 0, 0,
                  static_cast<unsigned>(s.width()), static_cast<unsigned>(s.height()));
        // XDestroyImage frees the data it points to, so the pointer has to be cleared first.
        img->data = nullptr;  // the surface owns the pixels
        XDestroyImage(img);
        XFlush(d_);
    }

    void poll() override {
        if (polling || currentThread() != owner_) return;
        polling = true;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            handle(e);
        }
        // Set only once the queue is empty; this lets the watcher wait on the connection again.
        drained_ = true;
        polling = false;
    }

    ::Display* display() const { return d_; }
    ::Window xWindow(HWND hwnd) const {
        auto it = windows_.find(hwnd);
        return it == windows_.end() ? 0 : it->second;
    }

  private:
    // Waits for input without reading it. After a wake-up it holds off until poll has emptied the
    // queue, since the unread bytes would otherwise make every wait return at once and wake the
    // thread over and over.
    void watch() {
        int fd = ConnectionNumber(d_);
        while (!stop_) {
            if (!drained_) {
                std::this_thread::yield();
                struct pollfd idle {
                    fd, 0, 0
                };
                ::poll(&idle, 0, 5);
                continue;
            }
            struct pollfd p {
                fd, POLLIN, 0
            };
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                // Cleared before the wake-up. In the other order the window thread could drain the
                // queue and set the flag first, and this line would then clear it with no wake-up
                // left to follow.
                drained_ = false;
                wakeQueue(owner_);
            }
        }
    }

    void handle(const XEvent& e) {
        auto it = byX_.find(e.xany.window);
        if (it == byX_.end()) return;
        HWND hwnd = it->second;
        Window* w = find(hwnd);
        if (!w) return;
        switch (e.type) {
            case Expose:
                // X sends exposures in a series that counts down to 0. The whole surface is put at
                // once, so the last one is enough.
                if (e.xexpose.count == 0) present(hwnd);
                break;
            case ButtonPress:
            case ButtonRelease: {
                // The X window has no border and is placed at the window's rect, so adding the
                // rect's corner turns the event's position into screen coordinates.
                POINT p{w->rect.left + e.xbutton.x, w->rect.top + e.xbutton.y};
                bool down = e.type == ButtonPress;
                UINT msg = e.xbutton.button == 3 ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                                 : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
                // Only buttons 1 and 3 are passed on; X reports the wheel as further buttons,
                // which would otherwise count as left clicks.
                if (e.xbutton.button == 1 || e.xbutton.button == 3) mouseButton(p, msg);
                break;
            }
            case MotionNotify:
                mouseMove(POINT{w->rect.left + e.xmotion.x, w->rect.top + e.xmotion.y});
                break;
            case KeyPress: {
                char buf[8];
                KeySym sym = 0;
                // XLookupString wants a non-const event, hence the copy.
                XKeyEvent k = e.xkey;
                int n = XLookupString(&k, buf, sizeof buf, &sym, nullptr);
                static const std::pair<KeySym, UINT> keys[] = {
                    {XK_Return, VK_RETURN},  {XK_Escape, VK_ESCAPE}, {XK_Tab, VK_TAB},
                    {XK_BackSpace, VK_BACK}, {XK_Delete, VK_DELETE}, {XK_Left, VK_LEFT},
                    {XK_Right, VK_RIGHT},    {XK_Up, VK_UP},         {XK_Down, VK_DOWN},
                    {XK_Home, VK_HOME},      {XK_End, VK_END},       {XK_space, VK_SPACE}};
                // Named keys are matched first and return, so Return or Tab is sent as a key and
                // does not also arrive as text.
                for (auto& [ks, vk] : keys)
                    if (ks == sym) {
                        pressKey(vk);
                        return;
                    }
                // Control characters are left out: Ctrl+A yields 0x01. XLookupString answers in
                // Latin-1, whose codes equal the first 256 of Unicode, so 0xE9 becomes U+00E9. The
                // cast to unsigned char prevents sign extension to 0xFFE9.
                if (n == 1 && static_cast<unsigned char>(buf[0]) >= 0x20) {
                    std::u16string t(1, static_cast<char16_t>(static_cast<unsigned char>(buf[0])));
                    type(nullptr, t);
                }
                break;
            }
            default:
                break;
        }
    }

    ::Display* d_;
    DWORD owner_;
    bool shape_ = false;
    std::map<HWND, ::Window> windows_;
    // The inverse of windows_, used to find the window an event belongs to; entries are added and
    // removed in both together.
    std::map<::Window, HWND> byX_;
    std::map<HWND, bool> mapped_;
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drained_{true};
};

// The one open display, or null while headless; openX11Display creates it and closeX11Display
// deletes it.
X11Display* current = nullptr;

}  // namespace

bool displayPolling() {
    return polling;
}

}  // namespace detail

using namespace detail;

// A second call answers true and ignores the name, keeping the connection already open.
bool openX11Display(const char* name) {
    if (current) return true;
    // Has to come before the connection is opened, because other threads present through it as
    // well.
    XInitThreads();
    ::Display* d = XOpenDisplay(name);
    if (!d) return false;
    current = new X11Display(d);
    setDisplayBackend(current);
    // Windows that exist already get their X windows now.
    std::vector<HWND> tops;
    {
        std::lock_guard g(state().lock);
        tops = state().topLevel;
    }
    // A window that reached the backend after it was set may be in this list too; created returns
    // early for a handle it already has.
    for (HWND h : tops) {
        current->created(h);
        current->present(h);
    }
    return true;
}

void closeX11Display() {
    if (!current) return;
    // The backend is unhooked before it is deleted, so the layer is not left with a pointer to a
    // dead object.
    setDisplayBackend(nullptr);
    delete current;
    current = nullptr;
}

bool captureX11Window(HWND hwnd, gdi::Surface& out) {
    if (!current) return false;
    ::Window xw = current->xWindow(hwnd);
    if (!xw) return false;
    // Waits until the server has carried out the requests sent so far, so the capture includes the
    // latest present.
    XSync(current->display(), False);
    XWindowAttributes at;
    if (!XGetWindowAttributes(current->display(), xw, &at)) return false;
    XImage* img = XGetImage(current->display(), xw, 0, 0, static_cast<unsigned>(at.width),
                            static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
    if (!img) return false;
    // The size comes from the server's window, not the stored rect, so an empty window is captured
    // as a single pixel.
    out.resize(at.width, at.height);
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x)
            out.setPixel(x, y, static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
}

}  // namespace platform::user
