// Drop-target registration, the drag loop and storage media.
#include "platform/ole/ole.h"

#include <map>

#include "platform/com/runtime.h"
#include "platform/ole/drag_image.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

namespace platform::ole {

using namespace user;

namespace {

// Runs OLE drag and drop for one thread: windows register drop targets in a thread-local map, and
// DoDragDrop runs a modal loop until the source ends the drag. The loop captures the mouse on a
// hidden tracker window; its mouse messages and the queue's key messages both end in step, which
// asks the source and then moves the target session along. The DragState lives on DoDragDrop's
// stack and is reached by the window procedure through t_drag. The map and the drag each hold
// their own reference to a target, so revoking a window during a drag leaves the entered target
// alive.
thread_local int t_initCount = 0;
thread_local std::map<HWND, IDropTarget*> t_targets;

// The drag in progress on this thread.
struct DragState {
    IDataObject* data;
    IDropSource* source;
    DWORD allowed;
    DWORD effect = DROPEFFECT_NONE;
    DWORD keyState = MK_LBUTTON;
    bool escape = false;
    bool done = false;
    HRESULT result = DRAGDROP_S_CANCEL;
    HWND targetWindow = nullptr;
    IDropTarget* target = nullptr;
    HWND tracker = nullptr;
};
thread_local DragState* t_drag = nullptr;

// Finds the nearest registered window by walking from the hit window up through its parents. The
// pointer comes back without a reference of its own; step adds one when it keeps it.
IDropTarget* targetAt(POINT screen, HWND& window) {
    // The drag image follows the cursor; the target is what lies beneath it.
    HWND image = dragImageWindow();
    constexpr UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (image) SetWindowPos(image, nullptr, 0, 0, 0, 0, kKeep | SWP_HIDEWINDOW);
    HWND under = WindowFromPoint(screen);
    if (image) SetWindowPos(image, nullptr, 0, 0, 0, 0, kKeep | SWP_SHOWWINDOW);
    for (HWND h = under; h; h = GetParent(h)) {
        auto it = t_targets.find(h);
        if (it != t_targets.end()) {
            window = h;
            return it->second;
        }
    }
    window = nullptr;
    return nullptr;
}

// Dropping the pointer after the release makes a second call harmless, which DoDragDrop relies on
// when it calls this again after the loop.
void leaveTarget(DragState& d) {
    if (d.target) {
        d.target->DragLeave();
        d.target->Release();
    }
    d.target = nullptr;
    d.targetWindow = nullptr;
}

// One turn of the loop after an input event: ask the source, then follow the cursor.
void step(DragState& d) {
    // Mouse messages may still arrive once the drag has ended; the source must not be asked again.
    if (d.done) return;
    POINT p{};
    GetCursorPos(&p);
    const HRESULT go = d.source->QueryContinueDrag(d.escape ? TRUE : FALSE, d.keyState);
    if (go == DRAGDROP_S_DROP) {
        d.done = true;
        d.result = DRAGDROP_S_DROP;
        HWND window = nullptr;
        IDropTarget* under = targetAt(p, window);
        // Only a target that has already been entered can get the drop. If the cursor has moved to
        // another one since the last step, the old target gets DragLeave and the result is
        // DRAGDROP_S_DROP with effect 0.
        if (d.target && under == d.target) {
            DWORD effect = d.allowed;
            // Effects the source did not allow are masked out: with copy and move allowed (3), a
            // target answering link (4) gives 4 & 3 = 0.
            if (d.target->Drop(d.data, d.keyState, p, &effect) == S_OK) d.effect = effect & d.allowed;
            // Drop ends the session in place of DragLeave, so the reference is released here and
            // the pointer cleared to keep leaveTarget from calling the target again.
            d.target->Release();
            d.target = nullptr;
        } else {
            leaveTarget(d);
        }
        return;
    }
    if (go != S_OK) {
        d.done = true;
        d.result = DRAGDROP_S_CANCEL;
        leaveTarget(d);
        return;
    }
    HWND window = nullptr;
    IDropTarget* under = targetAt(p, window);
    DWORD effect = d.allowed;
    // Targets are compared, not windows: one target registered on two windows gets DragOver when
    // the cursor crosses between them.
    if (under != d.target) {
        leaveTarget(d);
        if (under) {
            under->AddRef();
            d.target = under;
            d.targetWindow = window;
            if (under->DragEnter(d.data, d.keyState, p, &effect) != S_OK) effect = DROPEFFECT_NONE;
        } else {
            effect = DROPEFFECT_NONE;
        }
    } else if (under) {
        if (under->DragOver(d.keyState, p, &effect) != S_OK) effect = DROPEFFECT_NONE;
    } else {
        effect = DROPEFFECT_NONE;
    }
    d.source->GiveFeedback(effect & d.allowed);
}

LRESULT trackerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages sent while the tracker is being created or destroyed fall through to the default
    // procedure, because t_drag is null at those times.
    if (t_drag && hwnd == t_drag->tracker && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
        DragState& d = *t_drag;
        DWORD keys = static_cast<DWORD>(wParam) & (MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL);
        d.keyState = keys;
        step(d);
        // Wake the loop so that it sees the end.
        if (d.done) PostMessageW(hwnd, WM_NULL, 0, 0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char16_t kTrackerClass[] = u"OleDragTracker";

HWND makeTracker() {
    // The class is registered once per process, and the outcome is remembered, failure included.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = trackerProc;
        wc.lpszClassName = reinterpret_cast<LPCWSTR>(kTrackerClass);
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kTrackerClass), nullptr, WS_POPUP, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

HRESULT OleInitialize(void*) {
    // Only the first call on a thread reaches the object runtime, and only the matching last
    // OleUninitialize leaves it.
    if (t_initCount++ != 0) return S_FALSE;
    com::CoInitialize(nullptr);
    detail::registerDragImageClass();
    return S_OK;
}

void OleUninitialize() {
    if (t_initCount > 0 && --t_initCount == 0) {
        for (auto& [hwnd, target] : t_targets) target->Release();
        t_targets.clear();
        com::CoUninitialize();
    }
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
    if (!target) return E_INVALIDARG;
    if (t_targets.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    t_targets[hwnd] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
    auto it = t_targets.find(hwnd);
    if (it == t_targets.end()) return DRAGDROP_E_NOTREGISTERED;
    IDropTarget* target = it->second;
    // The entry goes before the release, so a target that revokes itself while being destroyed
    // finds no entry instead of being released twice.
    t_targets.erase(it);
    target->Release();
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    if (t_drag) return E_FAIL;  // one drag at a time
    DragState d{data, source, allowedEffects};
    d.tracker = makeTracker();
    if (!d.tracker) return E_OUTOFMEMORY;
    // The left button is assumed unless the right one alone is down; a negative key state means
    // pressed.
    if (GetAsyncKeyState(VK_RBUTTON) < 0 && GetAsyncKeyState(VK_LBUTTON) >= 0) d.keyState = MK_RBUTTON;
    t_drag = &d;
    SetCapture(d.tracker);
    // The first step runs before any message, so a target already under the cursor is entered at
    // once.
    step(d);
    MSG msg{};
    while (!d.done) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // The quit message is posted again for the outer message loop. The source sees this as
            // Escape, and the drag ends even if it answers to go on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            d.escape = true;
            step(d);
            d.done = true;
            break;
        }
        // Keys are consumed here and never reach the focused window. Escape, once pressed, stays
        // set for the later steps.
        if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) d.escape = true;
            step(d);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Cleared before capture and window go, so that messages caused by the teardown no longer
    // drive the drag.
    t_drag = nullptr;
    if (GetCapture() == d.tracker) ReleaseCapture();
    DestroyWindow(d.tracker);
    leaveTarget(d);
    detail::endDragImage(data);
    *effect = d.result == DRAGDROP_S_DROP ? d.effect : DROPEFFECT_NONE;
    return d.result;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
            case TYMED_HGLOBAL:
                if (medium->hGlobal) win32::GlobalFree(medium->hGlobal);
                break;
            case TYMED_FILE:
                com::CoTaskMemFree(medium->lpszFileName);
                break;
            case TYMED_ISTREAM:
            case TYMED_ISTORAGE:
                // Stream and storage share the union's pointer, so one release serves both.
                if (medium->pstm) medium->pstm->Release();
                break;
            default:
                break;
        }
    }
    // Emptying the medium makes a second call do nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

}  // namespace platform::ole
