// The preview window: repaint requests posted by the streaming thread, painting on the owner's thread.
#include "platform/grabora/video_window.h"

#include <mutex>
#include <vector>

#include "platform/base/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/grabora/grabora.h"
#include "platform/grabora/picture.h"
#include "platform/grabora/session.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::grabora {

using namespace platform::user;
using namespace platform::gdi;

namespace {

constexpr UINT kRepaintMessage = WM_APP + 0x47;
constexpr char16_t kClassName[] = u"GraboraVideo";

// Converts the latest picture under the session's lock and draws it after the lock is released, so
// that the streaming thread does not wait for the drawing.
void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    static std::vector<uint8_t> dib;  // painting happens on one thread
    Session& s = session();
    bool have = false, first = false;
    {
        std::lock_guard<std::mutex> l(s.frameMutex);
        const size_t bytes = packedDibBytes(s.latest.width, s.latest.height);
        // Zero bytes mean that no picture has arrived yet, and the window is then painted black.
        if (bytes) {
            dib.resize(bytes);
            writePackedDib(s.latest, dib.data());
            have = true;
            // The flag is read and set under one lock, so the trace below comes only from the
            // paint that found it false.
            first = !s.latestShown;
            s.latestShown = true;
        }
    }
    if (have) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
        // Scales the picture to the whole client area. The pixels follow the header directly,
        // because a 24-bit bitmap has no colour table.
        StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, info->bmiHeader.biWidth,
                      info->bmiHeader.biHeight, dib.data() + sizeof(BITMAPINFOHEADER), info, DIB_RGB_COLORS,
                      SRCCOPY);
        // Scripts and logs wait on this line for a live picture.
        if (first) base::trace("grabora: preview: first picture shown");
    } else {
        PatBlt(dc, 0, 0, client.right, client.bottom, BLACKNESS);
    }
    EndPaint(hwnd, &ps);
}

LRESULT videoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kRepaintMessage:
            // Cleared before the paint, so a picture that arrives from now on does not find this
            // request still marked as pending.
            session().repaintPending = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND:
            // Claims the background is erased. paint covers the whole client area anyway, and
            // erasing first would make the preview flicker.
            return 1;
        case WM_PAINT:
            paint(hwnd);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// A class name can be registered only once per process, while windows may be created many times.
void registerClassOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = videoProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
}

}  // namespace

HWND createVideoWindow(HWND owner) {
    // Without a live owner there is no window, and callers get null.
    if (!owner || !IsWindow(owner)) return nullptr;
    registerClassOnce();
    RECT r{};
    GetClientRect(owner, &r);
    return CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, owner, nullptr,
                           nullptr, nullptr);
}

void destroyVideoWindow(HWND window) {
    if (window && IsWindow(window)) DestroyWindow(window);
}

// Only the size of the rectangle counts; the window stays at the owner's top left corner. A
// rectangle from (10, 20) to (330, 260) gives 320 by 240 at (0, 0). An empty or inverted one is
// refused.
bool placeVideoWindow(HWND window, const RECT& rect) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (!IsWindow(window) || w <= 0 || h <= 0) return false;
    return MoveWindow(window, 0, 0, w, h, TRUE) != 0;
}

// Posting returns at once, so the streaming thread never waits for the window's thread, which does
// the painting.
void requestRepaint(HWND window) {
    PostMessageW(window, kRepaintMessage, 0, 0);
}

// Both parameters are zero: the message says that there are events but not which ones.
void postEventMessage(HWND window) {
    PostMessageW(window, GRABORA_WM_EVENT, 0, 0);
}

}  // namespace platform::grabora
