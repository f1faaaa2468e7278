// The skinned dialog base: window from a skin file, shape, centring, modal loop, disabled windows.
#include "app/shell/windows/skin_dialog.h"

#include "app/shell/program/app_context.h"
#include "app/shell/program/resource_ids.h"
#include "app/shell/windows/window_shape.h"
#include "platform/user/user.h"

using namespace platform::user;
using namespace platform::pixcore;
namespace glimfold = platform::glimfold;

namespace hubvane {

namespace {

// Runs a window built from a skin file as a dialog. DoModal creates it, disables the window behind
// it, centres it, and then either pumps messages or returns with the window still up. Title-bar
// clicks reach static handlers through these tables, with the dialog pointer as context, and end
// in EndModal, which stores the result and stops the loop or tears the window down.
// DestroySkinWindow undoes what DoModal changed, so owner_ and savedFocus_ must keep their values
// between the two.
SkinEventBinding g_titleBar[] = {{"butn_Cancel", CSkinDialog::OnTitleCancel, 0},
                                 {"butn_Close", CSkinDialog::OnTitleClose, 0},
                                 {"butn_OK", CSkinDialog::OnTitleOK, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_titleBarUnbind[] = {
    {"butn_Cancel", nullptr, 0}, {"butn_Close", nullptr, 0}, {"butn_OK", nullptr, 0}, {nullptr, nullptr, 0}};
constexpr int kTitleBarCount = 3;

constexpr UINT kPlaceFlags = SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW;  // 0x45

void setCursor(LPCWSTR which) {
    SetCursor(LoadCursorW(nullptr, which));
}

}  // namespace

CSkinDialog::CSkinDialog(HWND owner, int corners) : corners_(corners), owner_(owner) {}

CSkinDialog::~CSkinDialog() {
    DestroySkinWindow();
    titleBinding_.Unbind();
}

HWND CSkinDialog::GetHwnd() const {
    return window_ ? reinterpret_cast<HWND>(glimfold::PixWinInterface(window_, 2)) : nullptr;
}

int CSkinDialog::OnInitDialog() {
    root_ = window_ ? reinterpret_cast<PixObj>(glimfold::PixWinInterface(window_, 3)) : nullptr;
    if (root_)
        titleBinding_.Bind(root_, g_titleBar, g_titleBarUnbind, kTitleBarCount,
                           reinterpret_cast<PixValue>(this));
    return 1;
}

int CSkinDialog::DoModal(int modal) {
    setCursor(IDC_WAIT);
    HWND mainHwnd = AppContext::GetMainHwnd();
    // The default is written back to owner_ because DestroySkinWindow repeats the owner-is-main
    // test to decide which windows to enable again.
    if (!owner_) owner_ = mainHwnd;
    bool ownerIsMain = owner_ == mainHwnd;
    modal_ = modal;
    glimfold::PixWindowRecord record{};
    record.size = sizeof record;
    record.skinFile = skinFile_;
    record.owner = this;
    record.titleBar = "DlgTitleBar";
    record.modal = modal_;
    window_ = glimfold::PixAppInterface(AppContext::GetUiApp(), 16, 0, reinterpret_cast<PixValue>(&record));
    if (!window_) {
        setCursor(IDC_ARROW);
        return result_;
    }
    // Global value 2 is kept here, set to zero while this dialog runs, and put back by
    // DestroySkinWindow, so nested dialogs restore it in reverse order.
    savedFocus_ = Pix0GetGValue(2);
    if (!ownerIsMain) {
        EnableWindow(owner_, FALSE);
    } else if (HWND extra = GetModalOwnerWindow(); extra && IsWindow(extra)) {
        EnableWindow(extra, FALSE);
    }
    HWND hwnd = GetHwnd();
    // From here a message box opened without an owner takes this dialog as its owner;
    // DestroySkinWindow hands the role back to owner_.
    SetDialogParentWindow(hwnd);
    Pix0SetGValue(2, 0);
    (void)OnInitDialog();  // the window is shown whatever it answers
    RECT r{};
    GetWindowRect(hwnd, &r);
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    // The size is measured after OnInitDialog because a derived class may resize the window there.
    // A 400-pixel window on a 1920-pixel screen gets x = (1920 - 400) / 2 = 760; SWP_NOSIZE makes
    // the two zero sizes ignored.
    SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width_) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height_) / 2, 0, 0, kPlaceFlags);
    SetWindowTextW(hwnd, LoadResString(IDS_MAIN_TITLE));
    if (corners_)
        SetWindowCornerRegion(hwnd, IDB_DIALOG_TOP_LEFT, IDB_DIALOG_TOP_RIGHT, IDB_DIALOG_BOTTOM_LEFT,
                              IDB_DIALOG_BOTTOM_RIGHT);
    OnReady();
    setCursor(IDC_ARROW);
    if (!modal_) return result_;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
        // first: 0xF063 becomes 0xF060, which is SC_CLOSE.
        if ((m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) ||
            (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE)) {
            result_ = 2;
            break;
        }
        if (end_) break;  // normally the null message EndModal posted
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    DestroySkinWindow();
    return result_;
}

void CSkinDialog::EndModal(int result) {
    result_ = result;
    if (modal_) {
        // GetMessageW blocks on an empty queue and end_ is tested after it returns, so the flag
        // needs a posted message to wake the loop.
        end_ = 1;
        PostMessageW(nullptr, 0, 0, 0);
    } else {
        DestroySkinWindow();
    }
}

void CSkinDialog::DestroySkinWindow() {
    if (!window_) return;
    HWND mainHwnd = AppContext::GetMainHwnd();
    bool ownerIsMain = owner_ == mainHwnd;
    // The owner is enabled before the window goes; otherwise Windows could not activate it and
    // would bring some other window forward.
    if (!ownerIsMain) EnableWindow(owner_, TRUE);
    PixValue window = window_;
    // Clearing window_ before the destroy call makes a nested or later call, such as the one in
    // the destructor, return at once.
    window_ = 0;
    glimfold::PixWinInterface(window, 1);
    if (!ownerIsMain) {
        EnableWindow(mainHwnd, FALSE);  // the outer dialog still runs
    } else if (HWND extra = GetModalOwnerWindow(); extra && IsWindow(extra)) {
        EnableWindow(extra, TRUE);
    }
    SetActiveWindow(owner_);
    SetDialogParentWindow(owner_);
    Pix0SetGValue(2, savedFocus_);
}

PixValue CSkinDialog::OnTitleCancel(PixObj, PixValue event, PixValue, PixValue context) {
    if (context && event == glimfold::kEventClicked) reinterpret_cast<CSkinDialog*>(context)->EndModal(2);
    return 0;
}

PixValue CSkinDialog::OnTitleClose(PixObj, PixValue event, PixValue, PixValue context) {
    if (context && event == glimfold::kEventClicked) reinterpret_cast<CSkinDialog*>(context)->EndModal(2);
    return 0;
}

PixValue CSkinDialog::OnTitleOK(PixObj, PixValue event, PixValue, PixValue context) {
    if (context && event == glimfold::kEventClicked) reinterpret_cast<CSkinDialog*>(context)->EndModal(1);
    return 0;
}

}  // namespace hubvane
