// The rename box's window, its modal loop and the commit that may send it back to the loop.
#include "app/albums/rename_box.h"

#include <cstring>

#include "app/shell/program/app_context.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/strings.h"

using namespace platform::glimfold;

namespace hubvane {

using namespace platform::user;
namespace gf = platform::glimfold;
using gf::PixObj;
using gf::PixValue;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0SetGValue;

namespace {

// Lets the user edit a name in a small window with its own message loop. StartRenameBox stores the
// request here and sets a timer, whose callback passes a copy to RunRenameBox. That creates the
// window, fills the edit field and alternates between the loop and the commit until the target
// accepts the text, the text is unchanged, the user cancels or the program quits. A click outside
// the field ends the loop and is delivered after the box has finished its work.
RenameRequest g_request{};

void RenameBoxTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // A window timer repeats, and the modal loop dispatches timer messages, so it must be killed
    // before the box runs or it would open another one.
    KillTimer(hwnd, id);
    RenameRequest copy = g_request;
    RunRenameBox(&copy);
}

// How the modal loop ended.
enum class LoopEnd { Commit, Cancel };

struct LoopResult {
    LoopEnd end;
    bool heldClick;
    MSG click;
    bool quit;  // the queue gave the quit message (put back for the program's loop)
};

// Every way out counts as a commit except Escape and the close messages. The loop takes the
// messages of all windows of the thread, which is how it notices clicks elsewhere.
LoopResult runModalLoop(HWND edit) {
    LoopResult r{LoopEnd::Commit, false, {}, false};
    MSG msg{};
    bool endAfterNext = false;
    while (true) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // Keep the quit for the program's own loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            r.quit = true;
            return r;
        }
        // Enter and activation are dispatched first, and the loop then waits for one more message
        // before it returns.
        if (endAfterNext) return r;  // the message after Enter or activation is dropped
        switch (msg.message) {
            case WM_KEYDOWN:
                if (msg.wParam == VK_ESCAPE) return {LoopEnd::Cancel, false, {}, false};
                if (msg.wParam == VK_RETURN) {
                    DispatchMessageW(&msg);
                    endAfterNext = true;
                    continue;
                }
                break;
            case WM_KILLFOCUS:
                return r;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
                // The click is not dispatched here but kept, so that the commit happens before the
                // clicked window reacts.
                if (msg.hwnd != edit) {
                    r.heldClick = true;
                    r.click = msg;
                    return r;
                }
                break;
            case WM_CLOSE:
                return {LoopEnd::Cancel, false, {}, false};
            case WM_SYSCOMMAND:
                // The system uses the low four bits itself, so they are masked off: 0xF063 still
                // counts as SC_CLOSE, 0xF060. The quit posted here ends the program's loop too.
                if ((msg.wParam & 0xFFF0) == SC_CLOSE) {
                    PostQuitMessage(0);
                    return {LoopEnd::Cancel, false, {}, false};
                }
                break;
            case WM_ACTIVATE:
            case WM_ACTIVATEAPP:
                DispatchMessageW(&msg);
                endAfterNext = true;
                continue;
            default:
                break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // Dispatching may have moved the focus; it is pulled back as long as the field still
        // exists.
        if (IsWindow(edit) && GetFocus() != edit) SetFocus(edit);
    }
}

// The request is in client coordinates of the main window: with the client area at (100, 80), (20,
// 30) lands at (120, 110) on the screen.
void placeBox(HWND box, const RenameRequest& request) {
    POINT p{request.x, request.y};
    ClientToScreen(AppContext::GetMainHwnd(), &p);
    SetWindowPos(box, nullptr, p.x, p.y, request.width, request.height, SWP_NOZORDER | SWP_SHOWWINDOW);
}

}  // namespace

void StartRenameBox(const RenameRequest* request) {
    if (!request) return;
    g_request = *request;
    SetTimer(AppContext::GetMainHwnd(), kRenameBoxTimerId, kRenameBoxDelayMs, RenameBoxTimerProc);
}

void RunRenameBox(const RenameRequest* request) {
    if (!request) return;
    const RenameRequest req = *request;
    char16_t oldText[260];
    std::memcpy(oldText, req.initialText, sizeof oldText);
    oldText[259] = 0;

    gf::PixWindowRecord record{};
    record.size = sizeof record;
    char16_t skin[260];
    std::memcpy(skin, req.skinFile, sizeof skin);
    skin[259] = 0;
    record.skinFile = skin;
    const PixValue window =
        gf::PixAppInterface(AppContext::GetUiApp(), 16, 0, reinterpret_cast<PixValue>(&record));
    if (!window) return;
    Pix0SetGValue(2, 0);
    auto root = reinterpret_cast<PixObj>(gf::PixWinInterface(window, 3));
    PixObj edit = root ? reinterpret_cast<PixObj>(Pix0Inter(root, kPixGroupContainer, kContainerFind, 1,
                                                            reinterpret_cast<PixValue>("edit")))
                       : nullptr;
    if (!edit) {
        gf::PixWinInterface(window, 1);
        return;
    }
    Pix0Inter(edit, kPixGroupEdit, kEditTextLimit, kRenameTextLimit, 0);
    Pix0Inter(edit, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(oldText));
    auto box = reinterpret_cast<HWND>(gf::PixWinInterface(window, 2));
    placeBox(box, req);
    auto editWindow = reinterpret_cast<HWND>(Pix0Inter(edit, kPixGroupEdit, kEditWindow, 0, 0));
    Pix0SetGValue(2, 0);
    SetFocus(editWindow);
    PostMessageW(editWindow, EM_SETSEL, 0, -1);
    SetModalOwnerWindow(box);

    LoopResult result{};
    // Lives outside the loop so that a click survives a refused name and is delivered after a
    // later commit; a newer click replaces it, and cancelling drops it.
    bool heldClick = false;
    MSG click{};
    while (true) {
        result = runModalLoop(editWindow);
        if (result.heldClick) heldClick = true, click = result.click;
        if (result.end == LoopEnd::Cancel) break;
        char16_t text[260]{};
        Pix0Inter(edit, kPixGroupText, kTextGet, 260, reinterpret_cast<PixValue>(text));
        text[259] = 0;
        // The comparison ignores case, and an equal text closes the box without calling the
        // target.
        if (platform::win32::lstrcmpiW(reinterpret_cast<LPCWSTR>(text), reinterpret_cast<LPCWSTR>(oldText)) ==
            0)
            break;
        if (req.target && req.target->CommitRename(text)) break;
        // The program is ending: no second round.
        if (result.quit) break;
        // Refused: the old text again, selected, and back to the loop.
        Pix0Inter(edit, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(oldText));
        placeBox(box, req);
        SetFocus(editWindow);
        SendMessageW(editWindow, EM_SETSEL, 0, -1);
    }
    if (result.end == LoopEnd::Commit && heldClick) {
        TranslateMessage(&click);
        DispatchMessageW(&click);
    }
    SetModalOwnerWindow(nullptr);
    gf::PixWinInterface(window, 1);
}

}  // namespace hubvane
