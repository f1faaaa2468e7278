/*
 * Placeholder window procedures pass each message to DefWindowProcW, so these controls get default
 * window behaviour only. The image helpers beside them draw nothing and report failure.
 */
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
namespace platform::user::detail {
LRESULT comboExProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
LRESULT updownProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
LRESULT tabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
LRESULT listViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
LRESULT treeViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
void drawImage(HIMAGELIST, int, HDC, int, int) {}
}  // namespace platform::user::detail
namespace platform::user {}
namespace platform::user {
// Neither size output is written, so a caller has to test the result before reading them.
BOOL ImageList_GetIconSize(HIMAGELIST, int*, int*) {
    return FALSE;
}
}  // namespace platform::user
