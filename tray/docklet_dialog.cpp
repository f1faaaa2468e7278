// Dockel's hidden main window: tray icon, menu, property frame and the about box.
#include "tray/docklet_dialog.h"

#include "platform/com/runtime.h"
#include "platform/user/dialog.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/resource.h"
#include "tray/resources.h"

namespace tray {

using namespace platform;

namespace {

// Runs the program from a hidden window that owns the tray icon. OnInitDialog creates the window,
// registers the about box and adds the icon; RunModal then pumps messages until the window closes.
// WindowProc finds the object through the window's user data and passes tray events, menu commands
// and the about command on. Launches go to the CameraLauncher, which is borrowed and must outlive
// this object. A null hwnd_ marks the window as gone.
constexpr const char16_t* kClassName = u"DockletDialog";

user::DialogItem Item(WORD cls, const char16_t* text, DWORD style, short x, short y, short cx, short cy,
                      DWORD id) {
    user::DialogItem item;
    item.className.ordinal = cls;
    item.title.text = text;
    item.style = user::WS_CHILD | user::WS_VISIBLE | style;
    item.x = x, item.y = y, item.cx = cx, item.cy = cy;
    item.id = id;
    return item;
}

void RegisterAboutBox() {
    user::DialogTemplate t;
    t.style = user::WS_POPUP | user::WS_CAPTION | user::WS_SYSMENU | user::DS_MODALFRAME;
    t.cx = 170, t.cy = 62;
    t.title = kAboutCaption;
    t.items.push_back(Item(0x82, kAboutText, 0, 40, 14, 119, 8, 0xFFFF));
    t.items.push_back(Item(0x80, u"OK", user::BS_DEFPUSHBUTTON, 113, 41, 50, 14, user::IDOK));
    user::registerDialogTemplate(nullptr, static_cast<WORD>(IDD_ABOUTBOX), 0x0409, t);
}

INT_PTR AboutProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == user::WM_INITDIALOG) return TRUE;
    // The low word of wParam is the control's id. IDCANCEL is accepted although the box has no
    // such button, because Escape and the caption's close box send it.
    if (msg == user::WM_COMMAND && ((wParam & 0xFFFF) == user::IDOK || (wParam & 0xFFFF) == user::IDCANCEL)) {
        user::EndDialog(dialog, static_cast<INT_PTR>(wParam & 0xFFFF));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

CDockletDlg::CDockletDlg(CameraLauncher* launcher) : launcher_(launcher) {}

CDockletDlg::~CDockletDlg() {
    // After WM_CLOSE hwnd_ is null, so the window is not destroyed a second time.
    if (hwnd_) {
        shell::Shell_NotifyIconW(shell::NIM_DELETE, &tray_);
        user::DestroyWindow(hwnd_);
    }
}

bool CDockletDlg::OnInitDialog() {
    user::WNDCLASSW wc{};
    wc.lpfnWndProc = &CDockletDlg::WindowProc;
    wc.lpszClassName = kClassName;
    user::RegisterClassW(&wc);
    hwnd_ = user::CreateWindowExW(0, kClassName, kDialogCaption, 0, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    if (!hwnd_) return false;
    RegisterAboutBox();
    // The application icon is the dialog's large and small icon and the tray's.
    icon_ = LoadApplicationIcon();
    user::SendMessageW(hwnd_, user::WM_SETICON, 1, reinterpret_cast<LPARAM>(icon_));
    user::SendMessageW(hwnd_, user::WM_SETICON, 0, reinterpret_cast<LPARAM>(icon_));
    // Until this is set, WindowProc finds no object and leaves messages to the default handling,
    // including those sent during creation.
    user::SetWindowLongPtrW(hwnd_, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    tray_ = {};
    tray_.cbSize = sizeof tray_;
    tray_.hWnd = hwnd_;
    // The same id comes back as wParam in OnTrayNotify.
    tray_.uID = 1;
    tray_.uFlags = shell::NIF_MESSAGE | shell::NIF_ICON | shell::NIF_TIP;
    tray_.hIcon = icon_;
    tray_.uCallbackMessage = WM_TRAYNOTIFY;
    std::u16string tip = LoadText(TextKind::String, IDS_TRAY_TOOLTIP, win32::GetUserDefaultUILanguage());
    // At most 63 characters and the terminator.
    if (tip.size() > 63) tip.resize(63);
    // copy writes no terminator; the structure was zeroed above, so the character after the text
    // is already 0.
    tip.copy(tray_.szTip, tip.size());
    // A refused icon brings a message box but does not fail the start.
    if (!shell::Shell_NotifyIconW(shell::NIM_ADD, &tray_))
        user::MessageBoxW(hwnd_, u"Unable to Set Tray Icon", nullptr, 0);
    hideDialog_ = true;
    user::ShowWindow(hwnd_, user::SW_HIDE);
    // COM is set up on the thread that runs the message loop, where launches create their objects.
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    return true;
}

void CDockletDlg::RunModal() {
    user::MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. So does hwnd_
    // becoming null once WM_CLOSE has been handled.
    while (hwnd_ && user::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        user::TranslateMessage(&msg);
        user::DispatchMessageW(&msg);
    }
}

LRESULT CDockletDlg::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != 1) return 0;
    // For a tray message lParam carries the mouse event and wParam the icon's id.
    switch (static_cast<UINT>(lParam)) {
        case user::WM_LBUTTONDBLCLK:
            launcher_->OnLaunch(hwnd_);
            break;
        case user::WM_RBUTTONDOWN:
        case user::WM_CONTEXTMENU:
            ShowTrayMenu();
            break;
        default:
            break;
    }
    return 0;
}

void CDockletDlg::ShowTrayMenu() {
    LANGID language = win32::GetUserDefaultUILanguage();
    POINT at{};
    user::GetCursorPos(&at);
    // Without the window in front, a tray menu would stay open when the user clicks elsewhere.
    user::SetForegroundWindow(hwnd_);
    // Both ids are the ones WindowProc handles under WM_COMMAND.
    shell::TrackTrayMenu({{LoadText(TextKind::Menu, ID_TRAY_LAUNCH, language), ID_TRAY_LAUNCH},
                          {LoadText(TextKind::Menu, ID_TRAY_EXIT, language), ID_TRAY_EXIT}},
                         at.x, at.y, hwnd_);
}

void CDockletDlg::OnExit() {
    shell::Shell_NotifyIconW(shell::NIM_DELETE, &tray_);
    // Posted, not sent, so the window is destroyed only after the current command has returned.
    user::PostMessageW(hwnd_, user::WM_CLOSE, 0, 0);
}

LRESULT CDockletDlg::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CDockletDlg*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA));
    if (self) {
        switch (msg) {
            case WM_TRAYNOTIFY:
                return self->OnTrayNotify(wParam, lParam);
            case user::WM_COMMAND:
                if ((wParam & 0xFFFF) == ID_TRAY_EXIT) return self->OnExit(), 0;
                if ((wParam & 0xFFFF) == ID_TRAY_LAUNCH) return self->launcher_->OnLaunch(hwnd), 0;
                break;
            case user::WM_SYSCOMMAND:
                // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are
                // masked off before the comparison.
                if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
                    user::DialogBoxParamW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(IDD_ABOUTBOX)), hwnd,
                                          &AboutProc, 0);
                    return 0;
                }
                break;
            case user::WM_CLOSE:
                user::DestroyWindow(hwnd);
                // Tells RunModal and the destructor that the window is gone.
                self->hwnd_ = nullptr;
                user::PostQuitMessage(0);
                return 0;
            default:
                break;
        }
    }
    return user::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace tray
