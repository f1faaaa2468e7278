// The floating close button of the full-screen windows.
#include "app/shell/main_window/floating_close_button.h"

#include "app/shell/program/app_context.h"
#include "app/shell/windows/window_shape.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

namespace hubvane {

namespace user = platform::user;
namespace gdi = platform::gdi;

namespace {

// Runs a small child window that acts as a close button and reports a click through a callback.
// The bitmaps have to be set first, because the hover look gives the size that Create uses; Create
// then cuts the window to the mask. The window procedure is a plain function and works from the
// handler, hover flag and three slots kept at file level, not from an object. A slot owns its
// bitmap until it is freed or replaced.
struct Slot {
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
};

// Shared by the class: one button at a time.
CloseButtonClickHandler g_handler = nullptr;
int g_hover = 0;
Slot g_slots[3];  // hover look, normal look, shape mask

constexpr const char16_t* kClassName = u"Close Window";

LRESULT closeButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case user::WM_PAINT: {
            user::PAINTSTRUCT ps{};
            HDC dc = user::BeginPaint(hwnd, &ps);
            const Slot& s = g_slots[g_hover ? 0 : 1];
            // With no bitmap in the chosen slot nothing is drawn, but EndPaint still has to run:
            // it ends the paint that BeginPaint started.
            if (dc && s.bitmap) {
                HDC memory = gdi::CreateCompatibleDC(dc);
                HGDIOBJ old = gdi::SelectObject(memory, s.bitmap);
                gdi::BitBlt(dc, 0, 0, s.width, s.height, memory, 0, 0, gdi::SRCCOPY);
                // A bitmap must not stay selected when its device context is deleted, so the old
                // one goes back first.
                gdi::SelectObject(memory, old);
                gdi::DeleteDC(memory);
            }
            user::EndPaint(hwnd, &ps);
            return 0;
        }
        case user::WM_MOUSEMOVE: {
            // With the mouse captured, points can lie left of or above the window, so both halves
            // are read as signed: 0xFFFE is -2, not 65534.
            POINT p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
            user::ClientToScreen(hwnd, &p);
            if (user::WindowFromPoint(p) == hwnd) {
                // Capture keeps the moves coming after the pointer has left, which is how the
                // other branch gets to see it leave and give the capture back.
                user::SetCapture(hwnd);
                g_hover = 1;
            } else {
                user::ReleaseCapture();
                g_hover = 0;
            }
            return 0;
        }
        case user::WM_LBUTTONDOWN:
            if (g_handler) {
                user::DestroyWindow(hwnd);
                g_handler(CLOSE_BUTTON_CLICKED, 0);
            }
            return 0;
        default:
            return user::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

CFloatingCloseButton::~CFloatingCloseButton() {
    FreeBitmaps(true);
}

int CFloatingCloseButton::SetClickHandler(CloseButtonClickHandler handler) {
    if (handler) g_handler = handler;
    return 1;
}

int CFloatingCloseButton::LoadBitmaps(int hoverId, int normalId, int maskId) {
    HMODULE resources = AppContext::GetResourceModule();
    auto load = [resources](int id) -> HBITMAP {
        return id > 0 && resources ? user::LoadBitmapW(resources, MAKEINTRESOURCEW(static_cast<WORD>(id)))
                                   : nullptr;
    };
    return SetBitmaps(load(hoverId), load(normalId), load(maskId));
}

int CFloatingCloseButton::SetBitmaps(HBITMAP hover, HBITMAP normal, HBITMAP mask) {
    FreeBitmaps(true);
    if (!hover) return 1;
    const HBITMAP given[3] = {hover, normal, mask};
    for (int i = 0; i < 3; ++i) {
        if (!given[i]) continue;
        g_slots[i].bitmap = given[i];
        gdi::BITMAP b{};
        // One bitmap that cannot be measured fails the whole set: the given handles are deleted
        // here and the slots emptied, so no slot keeps a dead handle and the caller must not use
        // them again.
        if (!gdi::GetObjectW(given[i], sizeof b, &b)) {
            for (HBITMAP h : given)
                if (h) gdi::DeleteObject(h);
            for (Slot& s : g_slots) s = Slot{};
            return 0;
        }
        g_slots[i].width = b.bmWidth, g_slots[i].height = b.bmHeight;
    }
    width_ = g_slots[0].width, height_ = g_slots[0].height;
    return 1;
}

void CFloatingCloseButton::FreeBitmaps(bool deleteThem) {
    for (Slot& s : g_slots) {
        // With false the handles are only forgotten, and deleting them is left to whoever else
        // holds them.
        if (deleteThem && s.bitmap) gdi::DeleteObject(s.bitmap);
        s = Slot{};
    }
}

HWND CFloatingCloseButton::Create(HWND parent) {
    user::WNDCLASSW wc{};
    wc.style = user::CS_HREDRAW | user::CS_VREDRAW;
    wc.lpfnWndProc = closeButtonProc;
    wc.hInstance = AppContext::GetInstance();
    wc.lpszClassName = kClassName;
    user::RegisterClassW(&wc);  // already registered by an earlier button: of no consequence
    HWND hwnd = user::CreateWindowExW(0, kClassName, u"", user::WS_CHILD | user::WS_VISIBLE, 0, 0, width_,
                                      height_, parent, nullptr, AppContext::GetInstance(), this);
    if (!hwnd) return nullptr;
    user::SetWindowLongPtrW(hwnd, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The mask is used up here: it is deleted and its slot emptied, so a later Create cuts no
    // shape unless a mask is set again.
    if (HBITMAP mask = g_slots[2].bitmap) {
        PackedPicture dib = DibFromBitmap(mask, nullptr);
        gdi::DeleteObject(mask);
        g_slots[2] = Slot{};
        if (dib) {
            // After a successful SetWindowRgn the system owns the region, so it is not deleted
            // here; the packed picture is still ours and is freed below.
            if (HRGN region = CornerRegionFromDib(hwnd, dib, 0xFFFFFF))
                user::SetWindowRgn(hwnd, region, TRUE);
            platform::win32::GlobalFree(dib);
        }
    }
    hwnd_ = hwnd;
    return hwnd;
}

}  // namespace hubvane
