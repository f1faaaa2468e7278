// Preview and full-screen windows; both find their session in the window's user-data slot.
#include "capture/preview_window.h"

#include <algorithm>
#include <cmath>

#include "capture/capture_library.h"
#include "capture/effects.h"
#include "capture/hand_cursors.h"
#include "capture/motion.h"
#include "capture/snapshots.h"
#include "platform/gdi/gdi.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace capture {

using namespace platform;

namespace {

// The slot is empty until the creating function has stored the session, so messages sent during
// window creation get null here. The slot holds a plain pointer, and the session must outlive the
// window.
CaptureSession* sessionOf(HWND hwnd) {
    return reinterpret_cast<CaptureSession*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA));
}

bool setHand(WORD id) {
    HCURSOR c = HandCursor(id);
    if (c) user::SetCursor(c);
    return c != nullptr;
}

// CanPan comes last because it queries the pan range, and perhaps the zoom, which is needless when
// the first two tests fail.
bool cursorTest(CaptureSession& s) {
    return s.canZoom && IsDigitalZoomActive(s) && CanPan(s);
}

// Reads until the library reports no more events, so several waiting behind one window message are
// all handled. Codes 1 to 4 go to the host unchanged, motion and quiet become kNotifyMotion with a
// flag of 1 or 0, and other codes are dropped. This path uses the status callback, while
// Hysteresis reports through the event callback.
void libraryEvents(CaptureSession& s) {
    for (int code; (code = captureLibrary().getEvent()) != grabora::GRABORA_EVENT_NONE;) {
        if (code >= 1 && code <= 4) {
            s.notifyStatus(code);
        } else if (code == grabora::GRABORA_EVENT_MOTION || code == grabora::GRABORA_EVENT_QUIET) {
            s.libraryMotion = code == grabora::GRABORA_EVENT_MOTION ? 1 : 0;
            s.notifyStatus(kNotifyMotion, &s.libraryMotion);
        }
    }
}

void beginDrag(CaptureSession& s, HWND hwnd, LPARAM point) {
    // The capture keeps mouse moves coming when the pointer leaves the window. Coordinates can
    // then be negative, hence the signed 16-bit casts: 0xFFF6 is -10, not 65526.
    user::SetCapture(hwnd);
    s.dragging = 1;
    s.dragStartX = static_cast<int16_t>(LOWORD(point));
    s.dragStartY = static_cast<int16_t>(HIWORD(point));
    float pos[2];
    int32_t ok = 0;
    GetPan(s, pos, &ok);
    // dragTo adds the whole distance since the press to this origin instead of adding step to
    // step, so rounding does not build up during a drag.
    if (ok) s.panOrigin[0] = pos[0], s.panOrigin[1] = pos[1];
    if (cursorTest(s)) setHand(kGrabbingHandCursor);
}

void dragTo(CaptureSession& s, LPARAM point) {
    const int x = static_cast<int16_t>(LOWORD(point)), y = static_cast<int16_t>(HIWORD(point));
    float delta[2];
    // The difference is start minus current, so moving the pointer right or down lowers the pan
    // value. A zero result, which PointerToPan also gives when it cannot scale, ends the step
    // without touching the device.
    PointerToPan(s, static_cast<float>(s.dragStartX - x), static_cast<float>(s.dragStartY - y), delta);
    if (delta[0] == 0.0f && delta[1] == 0.0f) return;
    float pos[2] = {s.panOrigin[0] + delta[0], s.panOrigin[1] + delta[1]};
    // Each axis is held inside the session's pan limits. The host is told the position only after
    // the device accepted it.
    pos[0] = std::min(std::max(pos[0], s.panMinX), s.panMaxX);
    pos[1] = std::min(std::max(pos[1], s.panMinY), s.panMaxY);
    int32_t ok = 0;
    SetPan(s, pos, &ok);
    if (ok) s.notifyEvent(kNotifyPanDragged, pos);
}

LRESULT previewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CaptureSession* s = sessionOf(hwnd);
    if (!s) return user::DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case user::WM_SETCURSOR:
            // The grabbing hand set by beginDrag stays until the button is released.
            if (s->dragging) return 0;
            return cursorTest(*s) && setHand(kOpenHandCursor) ? 1 : 0;
        case user::WM_KEYDOWN:
            if (wParam == user::VK_ESCAPE) s->notifyStatus(kNotifyEscape);
            return 0;
        // The system uses the low four bits of wParam itself, so they are masked off before the
        // comparison.
        case user::WM_SYSCOMMAND:
            // No system command reaches the default procedure; close answers 1.
            return (wParam & 0xFFF0) == user::SC_CLOSE ? 1 : 0;
        case user::WM_TIMER:
            if (wParam == kDiskCheckTimer) CheckDisk(*s);
            if (wParam == kMotionPollTimer) MotionPollStep(*s);
            return 0;
        case user::WM_PARENTNOTIFY:
            // A press on a child window reaches this one as a parent notification, and that is
            // where a drag begins. A press directly on this window is swallowed below.
            if (LOWORD(wParam) == user::WM_LBUTTONDOWN) beginDrag(*s, hwnd, lParam);
            return 0;
        case user::WM_MOUSEMOVE:
            if (s->dragging && IsDigitalZoomActive(*s)) dragTo(*s, lParam);
            return 0;
        case user::WM_LBUTTONUP:
            user::ReleaseCapture();
            s->dragging = 0;
            if (cursorTest(*s)) setHand(kOpenHandCursor);
            return 0;
        case user::WM_LBUTTONDOWN:
            return 0;
        case grabora::GRABORA_WM_EVENT:
            libraryEvents(*s);
            return 0;
        default:
            return user::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT fullscreenProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool escape = msg == user::WM_KEYDOWN && wParam == user::VK_ESCAPE;
    bool close = msg == user::WM_SYSCOMMAND && (wParam & 0xFFF0) == user::SC_CLOSE;
    if (escape || close) {
        // Only the host is told. The window stays until SetFullscreen is called with 0, and
        // answering 1 keeps the default procedure from closing it.
        if (CaptureSession* s = sessionOf(hwnd)) s->notifyStatus(kNotifyEscape);
        return 1;
    }
    return user::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registered at every creation (a repeated registration fails harmlessly); creation tells whether the
// class exists.
void registerClass(const char16_t* name, user::WNDPROC proc, HBRUSH brush) {
    user::WNDCLASSW wc{};
    wc.style = user::CS_HREDRAW | user::CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hbrBackground = brush;
    wc.lpszClassName = name;
    user::RegisterClassW(&wc);
}

// The style bits that differ between the embedded and the full-screen preview. Both directions
// clear all four before setting their own, so WS_CHILD and WS_POPUP are never set together and the
// other bits survive.
constexpr DWORD kPopupStyles = user::WS_CHILD | user::WS_POPUP | user::WS_CLIPCHILDREN | user::WS_SYSMENU;

void enterFullscreen(CaptureSession& s) {
    const int cx = user::GetSystemMetrics(user::SM_CXSCREEN), cy = user::GetSystemMetrics(user::SM_CYSCREEN);
    registerClass(kFullscreenClass, fullscreenProc,
                  reinterpret_cast<HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
    HWND full =
        user::CreateWindowExW(0, kFullscreenClass, u"", user::WS_POPUP | user::WS_VISIBLE | user::WS_SYSMENU,
                              0, 0, cx, cy, user::GetDesktopWindow(), nullptr, nullptr, nullptr);
    // Up to here the preview is untouched and the fullscreen flag is still 0, so a later call can
    // try again.
    if (!full) return;
    s.fullscreenWindow = full;
    user::SetWindowLongPtrW(full, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    HWND p = s.previewWindow;
    LONG style = user::GetWindowLongW(p, user::GWL_STYLE);
    style = (style & ~static_cast<LONG>(kPopupStyles)) |
            static_cast<LONG>(user::WS_POPUP | user::WS_CLIPCHILDREN | user::WS_SYSMENU);
    user::SetWindowLongW(p, user::GWL_STYLE, style);
    user::ShowWindow(p, user::SW_HIDE);
    // The screen position has to be taken before the parent changes and the window moves, since
    // leaveFullscreen restores from it.
    user::GetWindowRect(p, &s.savedPreviewRect);
    user::SetParent(p, full);
    // The clip's aspect inside the screen, centred.
    int x = 0, y = 0;
    if (s.clipWidth > 0 && s.clipHeight > 0) {
        // The height the clip would have at full screen width. On a 1920 x 1080 screen a 640 x 480
        // clip gives 1440, which is too tall, so x becomes (1920 - 1440) / 2 = 240. A 1920 x 800
        // clip gives 800, so y becomes 140. With an unknown clip size the whole screen is used.
        const int e = s.clipHeight * cx / s.clipWidth;
        if (e > cy)
            x = (cx - s.clipWidth * cy / s.clipHeight) >> 1;
        else if (e < cy)
            y = (cy - e) >> 1;
    }
    RECT video{x, y, cx - x, cy - y};
    captureLibrary().placeVideo(&video);
    user::MoveWindow(p, x, y, cx - 2 * x, cy - 2 * y, 1);
    user::ShowWindow(p, user::SW_SHOW);
    s.fullscreen = 1;
}

void leaveFullscreen(CaptureSession& s) {
    HWND p = s.previewWindow;
    LONG style = user::GetWindowLongW(p, user::GWL_STYLE);
    user::SetWindowLongW(p, user::GWL_STYLE,
                         (style & ~static_cast<LONG>(kPopupStyles)) | static_cast<LONG>(user::WS_CHILD));
    user::SetParent(p, s.hostWindow);
    user::SetWindowTextW(p, u"");
    POINT corner{s.savedPreviewRect.left, s.savedPreviewRect.top};
    // The saved corner is in screen coordinates, but a child window is placed in its parent's
    // client coordinates.
    if (s.hostWindow) user::ScreenToClient(s.hostWindow, &corner);
    captureLibrary().placeVideo(&s.savedPreviewRect);
    user::MoveWindow(p, corner.x, corner.y, s.savedPreviewRect.right - s.savedPreviewRect.left,
                     s.savedPreviewRect.bottom - s.savedPreviewRect.top, 1);
    // Destroying a window destroys its children too, so this must come after the preview was given
    // back to the host window.
    if (s.fullscreenWindow) user::DestroyWindow(s.fullscreenWindow);
    s.fullscreenWindow = nullptr;
    s.fullscreen = 0;
}

}  // namespace

// The window is created without WS_VISIBLE and stays hidden until it is shown, for instance by
// ShowPreview. It answers null when creation fails.
HWND CreatePreviewWindow(CaptureSession& s, HWND host) {
    registerClass(kPreviewClass, previewProc, nullptr);
    RECT r{};
    user::GetWindowRect(host, &r);
    HWND w = user::CreateWindowExW(0, kPreviewClass, u"", user::WS_CHILD, 0, 0, r.right, r.bottom, host,
                                   nullptr, nullptr, nullptr);
    if (w) user::SetWindowLongPtrW(w, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    return w;
}

int AttachPreview(CaptureSession& s, HWND host) {
    if (!host) {
        s.notifyStatus(kNotifyNoHostWindow);
        return -1;
    }
    s.hostWindow = host;
    // A child window dies with its parent, so a stored handle may be stale. A live window is
    // reused.
    if (!s.previewWindow || !user::IsWindow(s.previewWindow)) s.previewWindow = CreatePreviewWindow(s, host);
    if (!s.previewWindow) {
        s.notifyStatus(kNotifyPreviewWindowFailed);
        return -1;
    }
    // The library renders into the window and posts its events to it.
    captureLibrary().setNotifyWindow(s.previewWindow);
    // This library call reports success as 0, unlike placeVideo, where MovePreview takes nonzero
    // as success.
    return captureLibrary().setVideoOwner(s.previewWindow, s.previewWindow) == 0 ? 0 : -1;
}

int MovePreview(CaptureSession& s, const RECT* rect) {
    if (!s.previewWindow) return 0;
    // In full screen the rectangle is ignored and 1 is answered, so a host that keeps laying out
    // its windows does not disturb the picture. This test comes before the null check, so a null
    // rectangle is accepted here too.
    if (s.fullscreen) return 1;
    if (!rect) {
        s.notifyStatus(kNotifyMoveWithoutRect);
        return 0;
    }
    user::MoveWindow(s.previewWindow, rect->left, rect->top, rect->right - rect->left,
                     rect->bottom - rect->top, 1);
    return captureLibrary().placeVideo(rect) ? 1 : 0;
}

// Unlike MovePreview, this works without a preview window, does not look at the full-screen state
// and answers 0 for success and -1 for a missing rectangle.
int ResizePreview(CaptureSession& s, const RECT* rect) {
    if (!rect) {
        s.notifyStatus(kNotifyResizeWithoutRect);
        return -1;
    }
    if (s.previewWindow)
        user::MoveWindow(s.previewWindow, rect->left, rect->top, rect->right - rect->left,
                         rect->bottom - rect->top, 1);
    captureLibrary().placeVideoBeforeStart(rect);
    return 0;
}

void ShowPreview(CaptureSession& s, int show) {
    if (s.previewWindow) user::ShowWindow(s.previewWindow, show ? user::SW_SHOW : user::SW_HIDE);
}

int DestroyPreview(CaptureSession& s) {
    // Recording is stopped first, while the devices are still held.
    StopRecording(s);
    s.previewRunning = 0;
    // A negative index means that no device is selected. It is set to -1 below, so a repeated call
    // does not release the devices again.
    if (s.currentVideo >= 0) captureLibrary().releaseDevices();
    // The timer belongs to the preview window, so it is removed while that handle is still valid.
    if (s.motionTimer && s.previewWindow) user::KillTimer(s.previewWindow, s.motionTimer);
    s.motionTimer = 0;
    if (s.fullscreenWindow) user::DestroyWindow(s.fullscreenWindow);
    s.fullscreenWindow = nullptr;
    s.fullscreen = 0;
    if (s.previewWindow) user::DestroyWindow(s.previewWindow);
    s.previewWindow = nullptr;
    s.currentVideo = -1;
    s.frameSizes.clear();
    return 0;
}

int SetFullscreen(CaptureSession& s, int on) {
    if (s.previewWindow) {
        if (on && !s.fullscreen)
            enterFullscreen(s);
        else if (!on && s.fullscreen)
            leaveFullscreen(s);
        // The keyboard focus goes to the preview in both modes, so that Escape arrives at
        // previewProc. The answer is 1 even when the switch did not happen; the session's
        // fullscreen field tells the actual state.
        user::SetFocus(s.previewWindow);
    }
    return 1;
}

bool CanPan(CaptureSession& s) {
    // A negative zoom counts as not read yet, so it is asked for first, and a failed read means no
    // panning.
    if (s.zoomValue < 0) {
        float z;
        int32_t ok = 0;
        GetZoom(s, &z, &ok);
        if (!ok) return false;
    }
    float range[4];
    int32_t ok = 0;
    GetPanRange(s, range, &ok);
    // The range holds minimum and maximum of x, then of y. One movable axis is enough: 0, 0, -1, 1
    // passes through y alone.
    return ok && (range[1] - range[0] > 0.00001f || range[3] - range[2] > 0.00001f);
}

// Turns a pointer distance in pixels into a pan distance that shrinks as the zoom grows. With pan
// limits -1 to 1, a width of 640, a zoom of 3 and a minimum zoom of 1, 64 pixels give 2 * 64 /
// (640 * 2) = 0.1. The result stays zero without a window, at a zoom of 1 or less, or when the
// zoom is not above its minimum, which also prevents a division by zero.
void PointerToPan(CaptureSession& s, float dx, float dy, float out[2]) {
    out[0] = out[1] = 0.0f;
    RECT r{};
    if (!s.previewWindow || !user::GetClientRect(s.previewWindow, &r)) return;
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    const float z = s.zoomValue;
    if (w <= 0 || z <= 1.0f) return;
    const float span = z - s.zoomMin;
    if (!(span > 0.0f) || h <= 0) return;
    out[0] = std::fabs(s.panMaxX - s.panMinX) * dx / (w * span);
    out[1] = std::fabs(s.panMaxY - s.panMinY) * dy / (h * span);
}

}  // namespace capture
