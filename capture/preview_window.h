// The preview window the capture library renders into, and the full-screen window that can take it
// over: placement, the library's events, Esc, the disk-check and motion-poll timers, dragging a
// zoomed picture.
#pragma once

#include "capture/capture_session.h"

namespace capture {

inline constexpr char16_t kPreviewClass[] = u"video preview";
inline constexpr char16_t kFullscreenClass[] = u"Fullscreen Preview";
constexpr UINT_PTR kDiskCheckTimer = 200, kMotionPollTimer = 201;
constexpr WORD kOpenHandCursor = 106, kGrabbingHandCursor = 107;

// A hidden child of `host` as large as the host's window rectangle; null on failure.
HWND CreatePreviewWindow(CaptureSession& s, HWND host);
// Command 2's first step: -1 (codes 1224, 1239) without a window, else 0 when the library takes it.
int AttachPreview(CaptureSession& s, HWND host);
// Layout moves: 0 without a window; 1 without moving while full screen; code 1225 without a rectangle.
int MovePreview(CaptureSession& s, const RECT* rect);
// The first placement before the preview starts; code 1230 and -1 without a rectangle.
int ResizePreview(CaptureSession& s, const RECT* rect);
void ShowPreview(CaptureSession& s, int show);
// Command 18: the recording stops, the device is released and the window destroyed.
int DestroyPreview(CaptureSession& s);
// Command 8: full screen on or off; the preview gets the keyboard focus.
int SetFullscreen(CaptureSession& s, int on);

// The drag helpers: whether the zoomed picture can be panned, and pointer pixels as pan units.
bool CanPan(CaptureSession& s);
void PointerToPan(CaptureSession& s, float dx, float dy, float out[2]);

}  // namespace capture
