// The drop-down frame: the combo box subclassed, its frame and skinned button painted, the press tracked.
#include "app/albums/drop_down_frame.h"

#include <algorithm>
#include <map>
#include <string>

#include "app/albums/shell_item_base.h"
#include "app/shell/util/file_helpers.h"
#include "platform/gdi/gdi.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

namespace hubvane {

namespace gdi = platform::gdi;
namespace user = platform::user;
namespace win32 = platform::win32;

namespace {

// The frames by the window they subclass.
std::map<HWND, CDropDownFrame*>& frames() {
    // Built on first use, so no global constructor order matters. FrameProc has only a window
    // handle to go by and finds its object here.
    static std::map<HWND, CDropDownFrame*> m;
    return m;
}

// Right and bottom are exclusive, as usual for a RECT: with left 181 and right 198, x = 197 is
// inside and 198 is not.
bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The casts to short keep the sign: a mouse held down and dragged left of the client area gives a
// low word of 0xFFFF, which must read as -1 and not 65535.
POINT pointOf(LPARAM lParam) {
    return {static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
}

}  // namespace

CDropDownFrame::CDropDownFrame()
    : frameBrush_(gdi::CreateSolidBrush(RGB(128, 131, 179))),
      fillBrush_(gdi::CreateSolidBrush(RGB(209, 211, 230))) {}

CDropDownFrame::~CDropDownFrame() {
    // Detaching comes first, so that no message can reach this object and paint with a deleted
    // brush.
    Detach();
    gdi::DeleteObject(frameBrush_);
    gdi::DeleteObject(fillBrush_);
}

// With raw set the caller gets the layer's own handles and must not free them; otherwise it owns
// the copies. The mask can come back null although the result is true.
bool CDropDownFrame::GetIcon(int state, PackedPicture* image, PackedPicture* mask, bool raw) {
    const SkinLayer* layer = FindLayer(state == 0 ? u"icon~normal" : state == 1 ? u"icon~push" : nullptr);
    if (!layer) return false;
    if (image) *image = raw ? layer->image : GlobalDuplicate(layer->image);
    if (mask) *mask = raw || !layer->mask ? layer->mask : GlobalDuplicate(layer->mask);
    return true;
}

bool CDropDownFrame::Attach(HWND window) {
    // One object serves one window and one window has one frame; a second entry would overwrite
    // the first object's place in the map.
    if (!window || window_ || frames().count(window)) return false;
    window_ = window;
    // The map entry is made before the procedure is swapped, so a message arriving right after the
    // swap already finds its object.
    frames()[window] = this;
    previous_ = reinterpret_cast<user::WNDPROC>(
        user::SetWindowLongPtrW(window, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameProc)));
    return true;
}

void CDropDownFrame::Detach() {
    if (!window_) return;
    if (user::IsWindow(window_))
        user::SetWindowLongPtrW(window_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    frames().erase(window_);
    window_ = nullptr;
}

bool CDropDownFrame::LoadSkin(const char16_t* folder) {
    std::u16string path;
    if (folder) {
        path = folder;
    } else {
        char16_t module[520] = {};
        GetModuleFolder(module, 520);
        path = module;
    }
    // The skin name is relative, so the folder has to end in a backslash before it is appended.
    CheckTrailingBackslashStr(path, 1);
    path += SkinFileName();
    return Load(path.c_str());
}

RECT CDropDownFrame::ButtonRect() const {
    RECT r{};
    if (window_) user::GetClientRect(window_, &r);
    const int ex = user::GetSystemMetrics(user::SM_CXEDGE), ey = user::GetSystemMetrics(user::SM_CYEDGE);
    r.left += ex, r.right -= ex, r.top += ey, r.bottom -= ey;
    // With a client area of 200 by 22, edges of 2 and a scroll bar width of 17, the right side is
    // 198 and the left max(2, 181) = 181. In a narrow box the maximum keeps the button from
    // passing the left edge.
    r.left = std::max(r.left, r.right - user::GetSystemMetrics(user::SM_CXVSCROLL));
    return r;
}

// The button is composed in a memory bitmap and copied in one step, so the fill, face and icon
// never show separately.
void CDropDownFrame::PaintButton(HDC dc) {
    const RECT button = ButtonRect();
    const int w = button.right - button.left, h = button.bottom - button.top;
    if (w <= 0 || h <= 0) return;
    // Dragging off the button while holding the mouse shows it released; coming back pushes it
    // again.
    const bool pushed = pressed_ && inside_;
    HDC memory = gdi::CreateCompatibleDC(dc);
    HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = gdi::SelectObject(memory, bitmap);
    const RECT local{0, 0, w, h};
    gdi::FillRect(memory, &local, fillBrush_);
    // The face counts its pushed state as 2, the icon below as 1. The face is freed here after
    // drawing, while the icon is fetched raw and stays with its layer.
    if (PackedPicture face = SetTarget(w, h, pushed ? 2 : 0)) {
        DibStretchDraw(memory, face, &local);
        win32::GlobalFree(face);
    }
    PackedPicture icon = nullptr;
    if (GetIcon(pushed ? 1 : 0, &icon, nullptr, true) && icon) {
        WORD iw = 0, ih = 0;
        DibGetSize(icon, &iw, &ih);
        DibDraw(memory, icon, (w - iw) / 2, (h - ih) / 2);
    }
    gdi::BitBlt(dc, button.left, button.top, w, h, memory, 0, 0, gdi::SRCCOPY);
    // The bitmap must be out of the device context before it is deleted.
    gdi::SelectObject(memory, old);
    gdi::DeleteObject(bitmap);
    gdi::DeleteDC(memory);
}

LRESULT CDropDownFrame::FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = frames().find(hwnd);
    if (it == frames().end()) return user::DefWindowProcW(hwnd, message, wParam, lParam);
    return it->second->OnMessage(message, wParam, lParam);
}

LRESULT CDropDownFrame::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Copies, because a forwarded message can end in window_ being cleared before the call
    // returns.
    HWND hwnd = window_;
    user::WNDPROC previous = previous_;
    switch (message) {
        case user::WM_ERASEBKGND: {
            RECT r{};
            user::GetClientRect(hwnd, &r);
            HDC dc = reinterpret_cast<HDC>(wParam);
            gdi::FillRect(dc, &r, fillBrush_);
            gdi::FrameRect(dc, &r, frameBrush_);
            return 0;
        }
        case user::WM_PAINT: {
            // The box paints its own content; the button is painted over its arrow.
            LRESULT r = user::CallWindowProcW(previous, hwnd, message, wParam, lParam);
            // GetDC rather than BeginPaint: the box's own handler has already validated the update
            // region, so BeginPaint would leave nothing to draw on.
            HDC dc = user::GetDC(hwnd);
            RECT client{};
            user::GetClientRect(hwnd, &client);
            gdi::FrameRect(dc, &client, frameBrush_);
            PaintButton(dc);
            user::ReleaseDC(hwnd, dc);
            return r;
        }
        case user::WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click, and the button must go down
        // for it as well. Both are still forwarded, so the box opens its list.
        case user::WM_LBUTTONDBLCLK:
            if (contains(ButtonRect(), pointOf(lParam))) {
                pressed_ = inside_ = true;
                user::InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        case user::WM_MOUSEMOVE:
            if (pressed_ && (wParam & user::MK_LBUTTON)) {
                const bool now = contains(ButtonRect(), pointOf(lParam));
                // Repaints only when the mouse crosses the button's border, not on each move.
                if (now != inside_) {
                    inside_ = now;
                    user::InvalidateRect(hwnd, nullptr, FALSE);
                }
            }
            break;
        case user::WM_LBUTTONUP:
            if (pressed_) {
                pressed_ = inside_ = false;
                user::InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        case user::WM_NCDESTROY: {
            // This is the last message a window gets, so the old procedure runs first and the
            // entry goes afterwards. With window_ null, a later Detach does nothing.
            LRESULT r = user::CallWindowProcW(previous, hwnd, message, wParam, lParam);
            frames().erase(hwnd);
            window_ = nullptr;
            return r;
        }
        default:
            break;
    }
    return user::CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

}  // namespace hubvane
