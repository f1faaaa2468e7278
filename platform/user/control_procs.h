// Window procedures of the built-in classes and helpers the controls share (internal).
#pragma once

#include <string>

#include "platform/user/paint.h"
#include "platform/user/window_internal.h"

namespace platform::user::detail {

LRESULT dialogClassProc(HWND, UINT, WPARAM, LPARAM);
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboExProc(HWND, UINT, WPARAM, LPARAM);
LRESULT trackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT updownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT treeViewProc(HWND, UINT, WPARAM, LPARAM);

// The message automation sends a control to make a user's selection of an item by its text
// (lParam: the zero-terminated UTF-16 text); the answer is TRUE when an item matched.
UINT automationSelectMessage();

// Fills the control's background the way its parent asks (WM_CTLCOLORSTATIC/BTN/EDIT) and readies the
// context's colours; returns the brush used.
HBRUSH controlBackground(HWND hwnd, HDC hdc, UINT ctlColorMsg, const RECT& area);
// Text and image helpers.
std::u16string windowText(HWND hwnd);
bool pointInClient(HWND hwnd, LPARAM lParam);
// Draws image `index` of an image list (no-op for a null list or a bad index).
void drawImage(HIMAGELIST list, int index, HDC hdc, int x, int y);
// The internal clipboard text that edit controls cut, copy and paste.
std::u16string& clipboardText();

// The default answer, then the whole control redrawn (its text or enabled state changed).
LRESULT defaultThenRepaint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A control's WM_PAINT: `paint(hdc)` draws between BeginPaint and EndPaint; answers 0.
template <class Paint>
LRESULT paintControl(HWND hwnd, Paint paint) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    paint(hdc);
    EndPaint(hwnd, &ps);
    return 0;
}

}  // namespace platform::user::detail
