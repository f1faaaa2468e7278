// The slide-show player: the timeline of the selected pictures, the "Picture preview" window, the close
// button and the three ways the show closes, each ending on the user-interface thread.
#include "app/shell/albums/slideshow_player.h"

#include <atomic>

#include "app/shell/main_window/floating_close_button.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/media_kind.h"
#include "platform/gdi/gdi.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace user = platform::user;
namespace gdi = platform::gdi;
using namespace SLIDESHOW;

namespace hubvane {

namespace {

constexpr WORD kAppIcon = 103;
constexpr unsigned kTitleText = 1001;
constexpr int kCloseHover = 118, kCloseNormal = 119, kCloseMask = 123;
constexpr int kCloseMargin = 30;

// Read by the engine's clock thread, set on the user-interface thread.
std::atomic<CSlideShowPlayer*> g_current{nullptr};

}  // namespace

// The engine and close button callbacks receive no player and find it through g_current, so a
// newly made player takes over from an earlier one.
CSlideShowPlayer::CSlideShowPlayer() {
    g_current = this;
}

// The show is stopped and deleted before the timeline it was built on, which therefore goes last.
CSlideShowPlayer::~CSlideShowPlayer() {
    if (show_) {
        show_->Stop();
        delete show_;
        show_ = nullptr;
    }
    delete closeButton_;
    closeButton_ = nullptr;
    // The callbacks never reach a deleted player.
    if (g_current == this) g_current = nullptr;
    delete timeline_;
}

CSlideShowPlayer* CSlideShowPlayer::Current() {
    return g_current;
}

int CSlideShowPlayer::SetOwner(SlideShowOwnerCallback callback, void* context) {
    // A null argument keeps the earlier value, so one of the two can be changed alone, but neither
    // can be cleared.
    if (callback) ownerCallback_ = callback;
    if (context) ownerContext_ = context;
    return 0;
}

bool CSlideShowPlayer::StopShow() {
    return show_ ? show_->Stop() : false;
}

void CSlideShowPlayer::ReleaseShow() {
    if (!show_) return;
    show_->Stop();
    delete show_;
    show_ = nullptr;
}

tag_SlideShowState CSlideShowPlayer::GetShowState() const {
    return show_ ? show_->GetState() : SlideShowStopped;
}

// Restarts a show that is already running, because it is stopped first. Without a built show the
// answer is false.
bool CSlideShowPlayer::Play() {
    if (!show_) return false;
    show_->Stop();
    return show_->Play(0);
}

// Fills the timeline with one track of pictures that follow each other without gaps or
// transitions. False means a missing or empty input, no usable picture, or a refused track.
bool CSlideShowPlayer::BuildTimeLine(CSLWTimeLine* timeline, const std::vector<std::u16string>* items,
                                     DWORD intervalMs, int loop) {
    if (!timeline || !items || items->empty()) return false;
    timeline->PutVersion(SLWVERSION_V1_LUMPV);
    CSLWTLHeader& h = timeline->GetHeader();
    h.PutbRepeated(loop != 0);
    h.PutbWinded(false);
    h.PutbFilterEnabled(false);
    h.PutbTitleEnabled(true);
    h.PutbTransitionEnabled(false);
    h.PutbEndFrameKept(false);
    h.PutbClipRootPathEnabled(false);
    h.PutbRandomHeaderTransitionEnabled(false);
    h.PutbRandomTailerTransitionEnabled(false);
    h.PutdwDefTransitionDuration(0);
    h.PutbkColor(0);
    h.PutbRandomTransitionEnabled(false);
    auto* track = new CSLWTLVideoTrackOne4LumPV;
    DWORD t = 0;
    for (const std::u16string& path : *items) {
        // Files that are not pictures are left out and take up no time on the track.
        if ((GetMediaKind(path.c_str()) & kMediaPicture) == 0) continue;
        auto* clip = new CSLWTLVideoClipOne4LumPV;
        clip->PutdwStartPos(0);
        // With an interval of 3000 the clips run 0 to 3000, 3000 to 6000 and so on. t moves on
        // only for accepted clips, so a refused one leaves no hole.
        clip->PutdwStartTime(t);
        clip->PutdwEndPos(intervalMs);
        clip->PutdwEndTime(t + intervalMs);
        clip->PutszVideoFile(path.c_str());
        // An accepted clip is left to the track; a refused one is still ours and is deleted. The
        // track is treated the same way below.
        if (!track->AddVideoClip(clip)) {
            delete clip;
            continue;
        }
        t += intervalMs;
    }
    // Counted before the track is handed to the timeline. A track without clips is still added,
    // but the result is false.
    const bool any = track->GetClipCount() > 0;
    if (!timeline->AddVideoTrack(track)) {
        delete track;
        return false;
    }
    return any;
}

HWND CSlideShowPlayer::CreatePlayerWindow() {
    HINSTANCE instance = AppContext::GetInstance();
    user::WNDCLASSW wc{};
    wc.style = user::CS_HREDRAW | user::CS_VREDRAW;
    wc.lpfnWndProc = SlideShowPlayerProc;
    wc.hInstance = instance;
    wc.hIcon = user::LoadIconW(instance, MAKEINTRESOURCEW(kAppIcon));
    wc.hbrBackground = static_cast<HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH));
    wc.lpszClassName = kSlideShowPlayerClass;
    user::RegisterClassW(&wc);  // already registered by an earlier show: no matter
    const char16_t* title = LoadResString(kTitleText);
    HWND w = user::CreateWindowExW(
        0, kSlideShowPlayerClass, title ? title : u"",
        user::WS_POPUP | user::WS_VISIBLE | user::WS_CLIPCHILDREN | user::WS_SYSMENU, user::CW_USEDEFAULT,
        user::CW_USEDEFAULT, user::CW_USEDEFAULT, user::CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!w) return nullptr;
    // Takes Size and Move out of the system menu, as the window is meant to stay maximised.
    if (HMENU menu = user::GetSystemMenu(w, FALSE)) {
        user::DeleteMenu(menu, static_cast<UINT>(user::SC_SIZE), user::MF_BYCOMMAND);
        user::DeleteMenu(menu, static_cast<UINT>(user::SC_MOVE), user::MF_BYCOMMAND);
    }
    // Set after creation, so messages sent while the window is being created find a null player in
    // SlideShowPlayerProc.
    user::SetWindowLongPtrW(w, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return w;
}

CSlideShow* CSlideShowPlayer::BuildShow() {
    // A running show has to stop before its timeline is deleted on the next line.
    StopShow();
    delete timeline_;
    timeline_ = new CSLWTimeLine;
    // With nothing to show, the old show is released as well, and null tells ShowFullScreen to
    // undo its window.
    if (!BuildTimeLine(timeline_, items_, intervalMs_, loop_)) {
        ReleaseShow();
        return nullptr;
    }
    if (show_) return show_;
    if (!user::IsWindow(window_)) return nullptr;
    show_ = new CSlideShow(window_, timeline_, -1, -1, SlideShowPlayerNotify, nullptr, engineFlag_ != 0);
    timeline_->GetHeader().PutbRandomTransitionEnabled(false);
    return show_;
}

// Creates the window, then the close button on it, then the show, which needs the window. Returns
// 1 when ready and 0 on failure; it does not start the show, which is left to Play.
int CSlideShowPlayer::ShowFullScreen(const std::vector<std::u16string>* items, DWORD intervalMs,
                                     int engineFlag, int loop) {
    // Only the pointer is kept, so the caller's list has to live for as long as BuildShow may read
    // it.
    items_ = items;
    intervalMs_ = intervalMs;
    engineFlag_ = engineFlag;
    loop_ = loop;
    window_ = CreatePlayerWindow();
    if (!window_) return 0;
    delete closeButton_;
    closeButton_ = new CFloatingCloseButton;
    closeButton_->SetClickHandler(OnCloseButtonClick);
    closeButton_->LoadBitmaps(kCloseHover, kCloseNormal, kCloseMask);
    closeButton_->Create(window_);
    // The failed window is taken down again and the handle cleared, so nothing later takes it for
    // a live one.
    if (!BuildShow()) {
        delete timeline_;
        timeline_ = nullptr;
        user::DestroyWindow(window_);
        window_ = nullptr;
        return 0;
    }
    // Shown maximised before the rectangles are read, since the button's place depends on the
    // final width.
    user::ShowWindow(window_, user::SW_SHOWMAXIMIZED);
    if (HWND button = closeButton_->GetHwnd()) {
        RECT player{}, own{};
        user::GetWindowRect(window_, &player);
        user::GetWindowRect(button, &own);
        // Puts the button at the top right: a player 1920 wide and a button 40 wide give x = 1920
        // - 40 - 30 = 1850 and y = 30.
        user::SetWindowPos(button, user::HWND_TOP,
                           (player.right - player.left) - (own.right - own.left) - kCloseMargin, kCloseMargin,
                           0, 0, user::SWP_NOSIZE);
    }
    return 1;
}

// Runs on the engine's clock thread. At 100 percent it posts a message, so the window's own thread
// does the closing. The result carries the show's state in its high word: state 2 gives 0x20000.
DWORD SlideShowPlayerNotify(const CSlideShow*, int percent) {
    CSlideShowPlayer* p = g_current;
    if (!p) return 0;
    HWND w = p->GetHwnd();
    if (percent == 100 && user::IsWindow(w)) user::PostMessageW(w, WM_SLIDESHOW_CLOSE, 0, 0);
    return static_cast<DWORD>(p->GetShowState()) << 16;
}

// The owner is called last because it may delete the player; nothing of the player may be read
// after the callback.
void StopAndNotifyOwner(CSlideShowPlayer* player) {
    if (!player) return;
    player->StopShow();
    player->ReleaseShow();
    if (SlideShowOwnerCallback callback = player->ownerCallback_)
        callback(SLIDESHOW_EVENT_CLOSED, player->ownerContext_);
}

int OnCloseButtonClick(int code, int) {
    if (code != CLOSE_BUTTON_CLICKED) return 1;
    CSlideShowPlayer* p = g_current;
    if (p && user::IsWindow(p->window_)) {
        // Posted, so the show closes after this handler has returned to the button's procedure.
        user::PostMessageW(p->window_, WM_SLIDESHOW_CLOSE, 0, 0);
        // Its window is gone already; the button's procedure touches nothing of it afterwards.
        delete p->closeButton_;
        p->closeButton_ = nullptr;
    }
    return 1;
}

LRESULT SlideShowPlayerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* player = reinterpret_cast<CSlideShowPlayer*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA));
    switch (message) {
        case user::WM_KEYDOWN:
            // Escape closes at once, as this already runs on the window's thread; other keys are
            // swallowed.
            if (wParam == user::VK_ESCAPE) {
                // The owner may delete the player: only the window handle is used afterwards.
                StopAndNotifyOwner(player);
                user::DestroyWindow(hwnd);
            }
            return 0;
        case user::WM_SYSCOMMAND:
            // The low four bits are used by the system and masked off. No system command reaches
            // DefWindowProcW, so Alt+F4 or Close in the menu does not end the show.
            return (wParam & 0xFFF0) == user::SC_CLOSE ? 1 : 0;
        case WM_SLIDESHOW_CLOSE:
            // The end of the show and the close button both arrive here. The owner is told before
            // the window goes, and just hwnd is used after that.
            StopAndNotifyOwner(player);
            user::DestroyWindow(hwnd);
            return 0;
        default:
            return user::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace hubvane
