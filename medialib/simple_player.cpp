// CSimplePlayer, the window players' base, and the library's volume curve and picture fit.
#include "medialib/simple_player.h"

#include "medialib/library_state.h"
#include "platform/gdi/gdi.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace medialib {

namespace user = platform::user;

// The path argument is ignored here; the member initialisers give a closed player with no windows.
CSimplePlayer::CSimplePlayer(const WCHAR*) {}
CSimplePlayer::~CSimplePlayer() = default;

// Integer division makes steps: 1 gives 50, 10 gives 55, 11 jumps to 82 and 100 gives 100. Volumes
// of zero or less are silent; there is no clamp at the top, so the caller keeps to 0-100.
int VolumeLevel(int volume) {
    if (volume <= 0) return 0;
    if (volume <= 10) return volume / 2 + 50;
    return volume / 5 + 80;
}

void FitPictureSize(int w, int h, int cw, int ch, int stretch, int* outW, int* outH) {
    // An area with no extent in either direction counts as 0 x 0. Both products below are then 0,
    // the tie picks the height branch, and the result is 0 x 0.
    if (cw <= 0 || ch <= 0) cw = ch = 0;
    if (w <= 0 || h <= 0) {
        *outW = *outH = 0;
        return;
    }
    // Strictly larger both ways: an area that matches the picture in one direction goes through
    // the scaling below.
    const bool larger = cw > w && ch > h;
    if (larger && !stretch) {
        *outW = w, *outH = h;
        return;
    }
    // Compare cw / w with ch / h without rounding: cw x h against ch x w.
    const long long byWidth = static_cast<long long>(cw) * h, byHeight = static_cast<long long>(ch) * w;
    // For 640 x 480 in 800 x 400, byWidth is 384000 and byHeight 256000, so the height limits and
    // the result is 533 x 400.
    bool useHeight = byHeight < byWidth;
    if (byHeight == byWidth) useHeight = !larger;
    if (useHeight) {
        *outW = static_cast<int>(static_cast<long long>(w) * ch / h);
        *outH = ch;
    } else {
        *outW = cw;
        *outH = static_cast<int>(static_cast<long long>(h) * cw / w);
    }
}

// Windows refuses a second class of the same name for the same module, so a repeated call returns
// 0 as well.
int RegisterPlayerClass(const WCHAR* name, HINSTANCE instance, LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM)) {
    user::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = user::CS_VREDRAW | user::CS_HREDRAW | user::CS_DBLCLKS | user::CS_PARENTDC;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = user::LoadCursorW(nullptr, user::IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(platform::gdi::GetStockObject(platform::gdi::BLACK_BRUSH));
    wc.lpszClassName = name;
    return user::RegisterClassExW(&wc) != 0;
}

// `rect` is in the parent's client coordinates; its edges become a position and a size. Returns
// null, with nothing to show, when creation fails.
HWND CreatePlayerWindow(const WCHAR* className, HINSTANCE instance, HWND parent, const RECT& rect) {
    HWND w = user::CreateWindowExW(user::WS_EX_TRANSPARENT, className, u"",
                                   user::WS_CHILD | user::WS_CLIPSIBLINGS | user::WS_CLIPCHILDREN, rect.left,
                                   rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                   instance, nullptr);
    if (w) user::ShowWindow(w, user::SW_SHOW);
    return w;
}

// Walks the player table in slot order, skipping null entries; a null window is rejected first, so
// that a player without a window never matches it.
CSimplePlayer* FindPlayerByWindow(HWND window) {
    HandleTable* table = libraryState().PlayerTable;
    if (!table || !window) return nullptr;
    for (int i = 0; i < table->count(); ++i) {
        auto* p = static_cast<CSimplePlayer*>(table->GetAt(i));
        if (p && p->playerWindow() == window) return p;
    }
    return nullptr;
}

}  // namespace medialib
