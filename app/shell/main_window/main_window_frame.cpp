// The main window's management as a frameless skinned window: its subclass procedure, the maximised
// rectangle, the title-bar drag, the resize grip and the restore button.
#include <algorithm>

#include "app/shell/main_window/context_help.h"
#include "app/shell/main_window/hot_region.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/resource_ids.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/windows/window_shape.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/user.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
using namespace platform::user;
namespace glimfold = platform::glimfold;

namespace hubvane {

namespace {

// Cursor handle shared by the controls that show the resize cursor.
PixValue g_gripCursor = 0;

bool samePoint(POINT a, POINT b) {
    return a.x == b.x && a.y == b.y;
}

// The event data carries the address of two 32-bit integers, x then y. Null data reads as 0,0, so
// the event members can call this before they look at the event code.
POINT pointOf(PixValue data) {
    const auto* p = reinterpret_cast<const int32_t*>(data);
    return p ? POINT{p[0], p[1]} : POINT{0, 0};
}

// The bar's own buttons report their presses to the bar too: those are not the bar's.
bool onChildControl(PixObj bar, POINT p) {
    PixValue n = Pix0Inter(bar, kPixGroupContainer, kContainerChildCount, 0, 0);
    for (PixValue i = 0; i < n; ++i) {
        auto* child = reinterpret_cast<PixObj>(Pix0Inter(bar, kPixGroupContainer, kContainerChild, i, 0));
        // A hidden button gives its area back to the bar, so a press there can still start a drag.
        if (!child || !Pix0Inter(child, kPixGroupElement, kPixIsVisible, 0, 0)) continue;
        int32_t at[2] = {0, 0}, size[2] = {0, 0};
        Pix0Inter(child, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(at));
        Pix0Inter(child, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        // The right and bottom edges are outside: a child at x 10 with width 20 covers 10 to 29.
        if (p.x >= at[0] && p.y >= at[1] && p.x < at[0] + size[0] && p.y < at[1] + size[1]) return true;
    }
    return false;
}

}  // namespace

// A window region keeps its size when the window changes, so WM_SIZE calls this each time to cut
// the four corners again.
void CMainWindow::ApplyShape() {
    SetWindowCornerRegion(mainWindow_, IDB_MAIN_TOP_LEFT, IDB_MAIN_TOP_RIGHT, IDB_MAIN_BOTTOM_LEFT,
                          IDB_MAIN_BOTTOM_RIGHT);
}

RECT CMainWindow::MaximizedRect() const {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    int32_t minimum[2] = {0, 0};
    // Without any root control the minimum stays 0 by 0 and the work area is always large enough.
    if (PixObj root = rootControl_ ? rootControl_ : AppContext::GetRootControl())
        Pix0Inter(root, kPixGroupElement, kPixLoadedSize, 0, reinterpret_cast<PixValue>(minimum));
    int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // With a 1024x768 screen, a work area 1024x560 at 0,0 and a skin 800x600, the height is too
    // small, so the rectangle becomes 0,0 to 1024,768.
    if (r.right - r.left < minimum[0] || r.bottom - r.top < minimum[1])
        r = RECT{r.left, r.top, r.left + screenWidth, r.top + screenHeight};
    // An auto-hide bar takes nothing from the work area, and a window covering its edge completely
    // would keep the mouse from bringing it back. An edge is trimmed only where the rectangle
    // reaches it: on a 1920 wide screen, right goes from 1920 to 1919.
    for (UINT edge : {ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM}) {
        APPBARDATA bar{};
        bar.cbSize = sizeof bar;
        bar.uEdge = edge;
        if (!SHAppBarMessage(ABM_GETAUTOHIDEBAR, &bar)) continue;
        if (edge == ABE_LEFT && r.left <= 0) r.left += 1;
        if (edge == ABE_TOP && r.top <= 0) r.top += 1;
        if (edge == ABE_RIGHT && r.right >= screenWidth) r.right -= 1;
        if (edge == ABE_BOTTOM && r.bottom >= screenHeight) r.bottom -= 1;
    }
    return r;
}

void CMainWindow::ToggleMaximize() {
    if (!mainWindow_) return;
    // ShowWindow changes the state before it returns, so UpdateRestoreButton already reads the new
    // one.
    ShowWindow(mainWindow_, IsZoomed(mainWindow_) ? SW_RESTORE : SW_MAXIMIZE);
    UpdateRestoreButton();
}

// Takes everything from IsZoomed, not from the check box, so it can be called after any change to
// bring button, tip, grip and stored setting back in line. Without chck_restore nothing is
// updated, not even the setting.
void CMainWindow::UpdateRestoreButton() {
    PixObj restore = Find("chck_restore");
    if (!restore) return;
    PixObj grip = Find("Panel_resize");
    bool zoomed = mainWindow_ && IsZoomed(mainWindow_);
    Pix0Inter(restore, kPixGroupCheck, kCheckSetState, zoomed ? 1 : 0, 0);
    Pix0Inter(restore, kPixGroupElement, kPixSetTooltip, 0,
              reinterpret_cast<PixValue>(LoadResString(zoomed ? IDS_TIP_RESTORE : IDS_TIP_MAXIMIZE)));
    if (grip) {
        Pix0Inter(grip, kPixGroupElement, kPixSetCursor, zoomed ? 0 : 8,
                  reinterpret_cast<PixValue>(&g_gripCursor));
        // The grip disappears while maximised, when OnResizeGrip would not start a drag anyway.
        Pix0Inter(grip, kPixGroupElement, kPixShow, zoomed ? 0 : 1, 0);
    }
    WriteSettingInt(settings::kMaximize, zoomed ? 1 : 0);
}

void CMainWindow::UpdateSoftEjectTip() {
    PixObj eject = Find("chck_SoftEject");
    if (!eject) return;
    // A checked box stands for a disconnected camera, the reverse of IsCameraOn.
    bool checked = Pix0Inter(eject, kPixGroupCheck, kCheckGetState, 0, 0) != 0;
    Pix0Inter(eject, kPixGroupElement, kPixSetTooltip, 0,
              reinterpret_cast<PixValue>(LoadResString(checked ? IDS_TIP_CAMERA_ON : IDS_TIP_CAMERA_OFF)));
}

PixValue CMainWindow::OnTitleBar(PixObj control, PixValue event, PixValue data) {
    POINT p = pointOf(data);
    if (event == glimfold::kEventMouseDown) {
        if (onChildControl(control, p)) return 0;
        DWORD now = GetTickCount();
        // A double click is two presses on exactly the same point within the system's time. The
        // unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it gives
        // 32 ms.
        if (lastDownKnown_ && samePoint(p, lastDown_) && now - lastDownTime_ < GetDoubleClickTime()) {
            // Forgetting the press makes a third one start a new pair instead of toggling again.
            lastDownKnown_ = false;
            if (recording_)
                UpdateRestoreButton();
            else
                ToggleMaximize();
            return 0;
        }
        // Remembered for a maximised window too, which cannot be dragged but must still restore on
        // a double click.
        lastDown_ = p;
        lastDownTime_ = now;
        lastDownKnown_ = true;
        dragStart_ = p;
        if (!IsZoomed(mainWindow_)) {
            dragging_ = 1;
            Pix0SetGValue(1, reinterpret_cast<PixValue>(control));
            // The capture keeps the moves coming when the pointer leaves the window, and the move
            // branch shifts the window only while it is held.
            SetCapture(mainWindow_);
        }
    } else if (event == glimfold::kEventMouseMove && dragging_) {
        if (GetCapture() == mainWindow_) {
            if (!samePoint(p, dragStart_)) {
                RECT r{};
                GetWindowRect(mainWindow_, &r);
                // The point is relative to the window, so the pressed spot stays under the
                // pointer: left 100, pressed at 40 and now at 55 gives 115. The upper limit is the
                // screen size.
                int x = std::min<int>(r.left + p.x - dragStart_.x, GetSystemMetrics(SM_CXSCREEN));
                int y = std::min<int>(r.top + p.y - dragStart_.y, GetSystemMetrics(SM_CYSCREEN));
                SetWindowPos(mainWindow_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        } else if (Pix0GetGValue(1) == reinterpret_cast<PixValue>(control)) {
            Pix0SetGValue(1, 0);
        }
    } else if (event == glimfold::kEventMouseUp && dragging_) {
        Pix0SetGValue(1, 0);
        ReleaseCapture();
        dragging_ = 0;
    }
    return 0;
}

PixValue CMainWindow::OnResizeGrip(PixObj control, PixValue event, PixValue data) {
    // The control under the window's surface is laid out again first.
    if (PixValue surface = AppContext::GetWindowInterface())
        if (PixObj top = reinterpret_cast<PixObj>(
                Pix0Inter(reinterpret_cast<PixObj>(surface), kPixGroupWindow, kWindowTopControl, 0, 0)))
            Pix0Inter(top, kPixGroupRoot, kRootRelayout, 0, 0);
    POINT p = pointOf(data);
    RECT r{};
    GetWindowRect(mainWindow_, &r);
    if (event == glimfold::kEventMouseDown && !IsZoomed(mainWindow_)) {
        // dragging_ and dragStart_ are shared with the title bar. Global value 1 names the control
        // that owns the drag, and a move resizes only if that is the grip.
        Pix0SetGValue(1, reinterpret_cast<PixValue>(control));
        dragging_ = 1;
        // Here dragStart_ holds the distance from the pointer to the bottom right corner: width
        // 800 pressed at 790 stores 10, and a move to 850 then gives 860.
        dragStart_ = POINT{(r.right - r.left) - p.x, (r.bottom - r.top) - p.y};
    } else if (event == glimfold::kEventMouseMove && dragging_ &&
               Pix0GetGValue(1) == reinterpret_cast<PixValue>(control)) {
        int32_t minimum[2] = {0, 0};
        if (rootControl_)
            Pix0Inter(rootControl_, kPixGroupElement, kPixLoadedSize, 0, reinterpret_cast<PixValue>(minimum));
        // The skin's loaded size is the lower limit, the same measure MaximizedRect uses.
        int cx = std::max<int>(p.x + dragStart_.x, minimum[0]);
        int cy = std::max<int>(p.y + dragStart_.y, minimum[1]);
        SetWindowPos(mainWindow_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (event == glimfold::kEventMouseUp) {
        dragging_ = 0;
        if (Pix0GetGValue(1) == reinterpret_cast<PixValue>(control)) Pix0SetGValue(1, 0);
    }
    if (PixObj viewer = Find("cata_PCViewer")) Pix0Inter(viewer, kPixGroupElement, kPixRefresh, 0, 0);
    return 0;
}

LRESULT CMainWindow::MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CMainWindow* self = subclassed_;
    // Without a bound object or a previous procedure, messages get the system's default handling.
    if (!self || !self->oldProc_) return DefWindowProcW(hwnd, message, wParam, lParam);
    WNDPROC old = self->oldProc_;
    switch (message) {
        case WM_SNAPSHOT_NOTIFY:
            self->OnSnapshotNotify();
            return CallWindowProcW(old, hwnd, message, wParam, lParam);
        case WM_SIZE:
            // The old procedure handles the new size first, then the shape and the disconnected
            // layout are applied on top. Returning here keeps it from running twice.
            CallWindowProcW(old, hwnd, message, wParam, lParam);
            self->ApplyShape();
            if (PixObj eject = self->Find("chck_SoftEject");
                eject && Pix0Inter(eject, kPixGroupCheck, kCheckGetState, 0, 0))
                self->LayoutDisconnected();
            return 0;
        case WM_GETMINMAXINFO:
            if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) {
                // Filled in before the old procedure sees the structure, which still receives the
                // message after the break.
                RECT r = self->MaximizedRect();
                info->ptMaxPosition = POINT{r.left, r.top};
                info->ptMaxSize = POINT{r.right - r.left, r.bottom - r.top};
                info->ptMaxTrackSize =
                    POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
            }
            break;
        case WM_SYSCOMMAND: {
            // The system uses the low four bits itself: a caption double click can send 0xF032,
            // which must match SC_MAXIMIZE, 0xF030.
            WPARAM command = wParam & 0xFFF0;
            if (command == SC_MAXIMIZE || command == SC_RESTORE) {
                // Must run first, since UpdateRestoreButton reads the state this call produces.
                CallWindowProcW(old, hwnd, message, wParam, lParam);
                self->UpdateRestoreButton();
            } else if (command != SC_CLOSE || !self->recording_) {
                // Closing is dropped while a recording runs; other commands, such as minimising,
                // still pass.
                CallWindowProcW(old, hwnd, message, wParam, lParam);
            }
            return 0;
        }
        case WM_DEVICECHANGE:
            // Only a flag is set here, and the message goes on to the old procedure.
            if (wParam == DBT_DEVNODES_CHANGED || wParam == DBT_DEVICEARRIVAL ||
                wParam == DBT_DEVICEREMOVECOMPLETE)
                self->devicesChanged_ = 1;
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            CHotRegionList::Global().OnMouseMessage(message, wParam, lParam);
            break;
        case WM_HELP: {
            POINT at{};
            GetCursorPos(&at);
            ShowContextHelp(at.x, at.y);
            return TRUE;
        }
        case WM_ACTIVATE:
            // The high word tells whether the window is minimised, so only the low word is
            // compared.
            if (LOWORD(wParam) != WA_INACTIVE && self->currentMode_ == 1)
                if (IMessengerButtons* messengers = MessengerButtonsOf(self->GetPanel(1)))
                    messengers->UpdateMessengerButtons();
            break;
        default:
            break;
    }
    return CallWindowProcW(old, hwnd, message, wParam, lParam);
}

}  // namespace hubvane
