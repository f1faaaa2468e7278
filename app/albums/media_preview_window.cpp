// The media preview: binding to the panel's skin, pictures fitted into the media area, clips played in the
// clip window with the seek bar and position timer, layout of the background and the clip window.
#include "app/albums/media_preview_window.h"

#include <algorithm>
#include <cstdio>

#include "app/albums/image_pixels.h"
#include "app/shell/program/app_context.h"
#include "medialib/kinetra_player.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/time.h"

using namespace platform::glimfold;

namespace hubvane {

namespace gf = platform::glimfold;
namespace user = platform::user;
using gf::PixObj;
using gf::PixValue;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0Release;
using platform::pixcore::Pix0Retain;

namespace {

// Shows a picture or plays a clip inside a skinned panel. Open remembers its arguments, closes the
// running clip, then either decodes a picture and fits it into the media area or starts the player
// in a native child window laid over that area. Skin events arrive in OnControlEvent and drive
// playing, pausing, seeking, navigation and layout, while a timer on the clip window calls
// UpdatePosition. The layout step records the media area's rectangle, which placeClipWindow uses.
// The margins read once in bind are the base for later changes to the background's margins.
constexpr char16_t kClipWindowName[] = u"Media_Preview_2007";
constexpr UINT_PTR kPositionTimer = 100;
constexpr UINT kPositionTimerMs = 200;
constexpr unsigned kTextPlay = 1051, kTextPause = 1052;

PixValue V(const void* p) {
    return reinterpret_cast<PixValue>(p);
}

// The context is the `this` pointer given in bind, so unbind has to clear the handlers before the
// object is gone.
PixValue eventTrampoline(PixObj control, PixValue code, PixValue data, PixValue context) {
    return reinterpret_cast<CMediaPreview*>(context)->OnControlEvent(control, code, data);
}

LRESULT PreviewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == user::WM_TIMER) {
        // The pointer is null until bind has stored it and again once the destructor has cleared
        // it; a timer message is then ignored.
        if (auto* preview =
                reinterpret_cast<CMediaPreview*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA)))
            preview->UpdatePosition();
    }
    return user::DefWindowProcW(hwnd, msg, wParam, lParam);
}

void size(PixObj c, int32_t out[2]) {
    // Zeroed first, so a control that does not fill in the values reads as 0 by 0.
    out[0] = out[1] = 0;
    Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, V(out));
}
void position(PixObj c, int32_t out[2]) {
    out[0] = out[1] = 0;
    Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, V(out));
}
bool visible(PixObj c) {
    return c && Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
}
void setText(PixObj c, const char16_t* text) {
    Pix0Inter(c, kPixGroupText, kTextSet, 0, V(text));
}

// The file's picture, palette and grey pictures as 24-bit copies (the media area takes 24-bit rows).
PackedPicture decodePicture(const char16_t* path) {
    PackedPicture picture = platform::qwikit::QkOpenFile(path, 0, nullptr);
    // After a successful conversion the first block is freed and the copy takes its place;
    // otherwise the block stays as decoded. Either way the caller gets one block to free with
    // GlobalFree, or null.
    if (PackedPicture full = picture ? DibConvertToTrueColor(picture) : nullptr) {
        platform::win32::GlobalFree(picture);
        picture = full;
    }
    return picture;
}

// bind and unbind both walk this list, so their table sizes, loop limits and the count of 5 passed
// to the container must change together with it.
const char* const kBoundNames[5] = {"chck_PlayPause", "butn_Next", "butn_Previous", "cata_Background",
                                    "hscrl_Seek"};

}  // namespace

int SeekRangeMax(int lengthMs) {
    // A length of exactly 4 steps gives 5; 4 steps and a remainder gives 6, so the started step
    // has a place on the bar.
    return lengthMs / kSeekStepMs + 1 + (lengthMs % kSeekStepMs != 0 ? 1 : 0);
}

void FormatPlayPosition(int positionMs, char16_t out[16]) {
    // Whole seconds, rounded down: 125999 ms is 125 s and becomes "02:05". Negative positions give
    // "00:00", and minutes run past two digits, so 100 minutes give "100:00".
    const int seconds = std::max(0, positionMs) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    int i = 0;
    for (; text[i] && i < 15; ++i) out[i] = static_cast<char16_t>(text[i]);
    out[i] = 0;
}

int PreviewBackgroundWidth(int previewWidth, int backgroundHeight) {
    // The width follows a 4:3 shape but leaves 100 units of the preview free: a height of 300 asks
    // for 400, and in a preview 450 wide it is held to 350.
    return std::min(previewWidth - 100, static_cast<int>(backgroundHeight / 0.75));
}

CMediaPreview* CreateMediaPreview(const MediaPreviewCreateParams* params) {
    return params ? new CMediaPreview(*params) : nullptr;
}

// The result of bind is not kept, so an object can exist with some controls or the clip window
// missing; that is why the methods test these members before use.
CMediaPreview::CMediaPreview(const MediaPreviewCreateParams& params)
    : listener_(params.listener), preview_(params.previewControl) {
    bind();
}

// The timer goes first because stopping it needs the clip window, and the player is closed before
// the window it was started in. Clearing the user data keeps PreviewWndProc from reaching this
// object while the window is destroyed.
CMediaPreview::~CMediaPreview() {
    killTimer();
    if (player_) KtrPlayClose(player_);
    player_ = 0;
    if (clipWindow_) {
        user::SetWindowLongPtrW(clipWindow_, user::GWLP_USERDATA, 0);
        user::DestroyWindow(clipWindow_);
    }
    clipWindow_ = nullptr;
    if (picture_) platform::win32::GlobalFree(picture_);
    picture_ = nullptr;
    unbind();
}

void CMediaPreview::Destroy() {
    // The object must come from `new`, as CreateMediaPreview makes it, and must not be touched
    // after this call.
    delete this;
}

bool CMediaPreview::bind() {
    if (!preview_) return false;
    gf::SkinEventBinding table[5];
    for (int i = 0; i < 5; ++i) table[i] = {kBoundNames[i], eventTrampoline, V(this)};
    Pix0Inter(preview_, kPixGroupContainer, kContainerBind, 5, V(table));
    // Set before the checks that can fail, so unbind also clears the handlers of a preview that
    // was bound halfway. The reference taken here is released there.
    boundControl_ = preview_;
    Pix0Retain(boundControl_);

    auto find = [this](const char* name) {
        return reinterpret_cast<PixObj>(Pix0Inter(preview_, kPixGroupContainer, kContainerFind, 1, V(name)));
    };
    playPause_ = find("chck_PlayPause");
    background_ = find("cata_Background");
    mediaArea_ = find("view_MediaArea");
    next_ = find("butn_Next");
    previous_ = find("butn_Previous");
    videoBar_ = find("cata_VideoCtrl");
    seek_ = find("hscrl_Seek");
    dateText_ = find("view_Date");
    positionText_ = find("view_position");
    // Order is left, top, right, bottom. These are read while the skin's own values still stand;
    // read after showPicture, they would include the centring of a picture.
    if (!background_ || !Pix0Inter(background_, kPixGroupMargins, kMarginsGet, 0, V(skinMargins_)))
        return false;
    for (PixObj c :
         {playPause_, background_, mediaArea_, next_, previous_, videoBar_, seek_, dateText_, positionText_})
        if (!c) return false;

    user::WNDCLASSW wc{};
    wc.style = user::CS_HREDRAW | user::CS_VREDRAW;
    wc.lpfnWndProc = PreviewWndProc;
    wc.hInstance = AppContext::GetInstance();
    wc.lpszClassName = kClipWindowName;
    user::RegisterClassW(&wc);  // already registered by an earlier preview: that class serves
    int32_t at[2];
    position(mediaArea_, at);
    // Made with no size as a child of the main window; placeClipWindow gives it the media area's
    // rectangle.
    clipWindow_ =
        user::CreateWindowExW(0, kClipWindowName, kClipWindowName, user::WS_CHILD, at[0], at[1], 0, 0,
                              AppContext::GetMainHwnd(), nullptr, AppContext::GetInstance(), nullptr);
    if (!clipWindow_) return false;
    user::SetWindowLongPtrW(clipWindow_, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    user::ShowWindow(clipWindow_, user::SW_SHOW);
    return true;
}

void CMediaPreview::unbind() {
    if (!boundControl_) return;
    gf::SkinEventBinding table[5];
    // Null handlers under the same names replace those set by bind, so no further event carries
    // this object's pointer.
    for (int i = 0; i < 5; ++i) table[i] = {kBoundNames[i], nullptr, 0};
    Pix0Inter(boundControl_, kPixGroupContainer, kContainerBind, 5, V(table));
    Pix0Release(boundControl_);
    boundControl_ = nullptr;
}

void CMediaPreview::Show(bool show) {
    if (preview_) Pix0Inter(preview_, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
    showClipWindow(show);
    setPlayCheck(!show);
    updateTooltip();
}

void CMediaPreview::setNavigation(PreviewNavState nav) {
    // State 0 hides both buttons, 1 hides the previous button, 5 hides the next button, and other
    // values show both.
    const bool showNext = nav != 0 && nav != 5, showPrevious = nav != 0 && nav != 1;
    if (next_) Pix0Inter(next_, kPixGroupElement, kPixShow, showNext ? 1 : 0, 0);
    if (previous_) Pix0Inter(previous_, kPixGroupElement, kPixShow, showPrevious ? 1 : 0, 0);
}

bool CMediaPreview::Open(const char16_t* date, const char16_t* path, MediaKind kind, PreviewNavState nav,
                         bool autoPlay) {
    // A path needs at least two characters; a shorter one is refused before anything that is
    // showing changes.
    if (!path || !path[0] || !path[1]) return false;
    // Reopen passes the object's own buffers, so the addresses are compared to avoid copying a
    // buffer onto itself. Longer paths are cut to 259 characters plus the zero.
    if (path != path_) {
        std::u16string_view(path).substr(0, 259).copy(path_, 259);
        path_[std::min<size_t>(std::char_traits<char16_t>::length(path), 259)] = 0;
    }
    opened_ = true;
    if (date) {
        if (dateText_) setText(dateText_, date);
        if (date != date_) {
            const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(date), 259);
            std::copy_n(date, n, date_);
            date_[n] = 0;
        }
    } else if (dateText_) {
        // Without a date the text shows today's local date as month/day/year, such as 03/09/2024.
        SYSTEMTIME now{};
        platform::win32::GetLocalTime(&now);
        char text[32];
        std::snprintf(text, sizeof text, "%02d/%02d/%d", now.wMonth, now.wDay, now.wYear);
        char16_t wide[32]{};
        for (int i = 0; text[i]; ++i) wide[i] = static_cast<char16_t>(text[i]);
        setText(dateText_, wide);
    }
    kind_ = kind;
    nav_ = nav;
    autoPlay_ = autoPlay;
    // The earlier player is closed before a new one can take its place in player_.
    Close();
    setNavigation(nav);
    // The kind is tested bit by bit, picture first, so a value with both bits set is shown as a
    // picture.
    if (kind & kMediaPicture) {
        if (picture_) platform::win32::GlobalFree(picture_);
        picture_ = decodePicture(path_);
        if (!picture_) {
            clearPicture();
            return false;
        }
        return showPicture() && placeClipWindow();
    }
    if (kind & kMediaVideo) {
        if (!playClips_) {
            placeClipWindow();
            return true;
        }
        return openClip(autoPlay) && placeClipWindow();
    }
    return false;
}

bool CMediaPreview::OpenFile(const char16_t* path, PreviewNavState nav, bool autoPlay) {
    return Open(nullptr, path, GetMediaKind(path), nav, autoPlay);
}

void CMediaPreview::SetPlayClips(bool on) {
    // This only stores the choice; a clip already open is not touched, and the next Open or Reopen
    // follows it.
    playClips_ = on;
}

void CMediaPreview::Reopen() {
    // Uses the arguments remembered by Open and does nothing while the preview is hidden.
    if (visible(preview_)) Open(date_, path_, kind_, nav_, autoPlay_);
}

// The remembered path, kind and navigation state survive this, so Reopen can still bring the item
// back.
void CMediaPreview::Close() {
    if (player_) {
        KtrPlayStop(player_);
        KtrPlayClose(player_);
        player_ = 0;
    }
    if (clipWindow_) user::ShowWindow(clipWindow_, user::SW_HIDE);
    killTimer();
}

void CMediaPreview::killTimer() {
    if (timer_ && clipWindow_) user::KillTimer(clipWindow_, timer_);
    timer_ = 0;
}

void CMediaPreview::clearPicture() {
    if (clipWindow_) user::ShowWindow(clipWindow_, user::SW_HIDE);
    // Clears what the media area shows; the decoded picture_ is kept.
    ClearImagePicture(mediaArea_);
}

bool CMediaPreview::showPicture() {
    if (!background_ || !mediaArea_) return false;
    int32_t margins[4];
    std::copy_n(skinMargins_, 4, margins);
    // The skin's margins are put back first, so the centring of an earlier picture is not added to
    // the new one.
    Pix0Inter(background_, kPixGroupMargins, kMarginsSet, 0, V(margins));
    if (videoBar_) Pix0Inter(videoBar_, kPixGroupElement, kPixShow, 0, 0);
    if (!picture_) {
        picture_ = decodePicture(path_);
        if (!picture_) {
            clearPicture();
            return false;
        }
    }
    int32_t bg[2];
    size(background_, bg);
    const int roomW = bg[0] - skinMargins_[0] - skinMargins_[2],
              roomH = bg[1] - skinMargins_[1] - skinMargins_[3];
    // Each fit starts from the decoded picture_, so repeated resizing does not wear down its
    // quality. `fitted` belongs to this method and is freed on each way out.
    PackedPicture fitted = roomW > 0 && roomH > 0 ? DibResize(picture_, roomW, roomH, 1, 1) : nullptr;
    WORD w = 0, h = 0;
    if (!fitted || !DibGetSize(fitted, &w, &h)) {
        if (fitted) platform::win32::GlobalFree(fitted);
        clearPicture();
        return false;
    }
    // The picture centred in the room: the margins take up what it leaves.
    if (h < roomH) {
        margins[1] += (roomH - h) / 2;
        // The far side takes the odd unit: a height of 225 in a room of 300 leaves 75, of which 37
        // go to the top and 38 to the bottom.
        margins[3] += roomH - h - (roomH - h) / 2;
    }
    if (w < roomW) {
        margins[0] += (roomW - w) / 2;
        margins[2] += roomW - w - (roomW - w) / 2;
    }
    Pix0Inter(background_, kPixGroupMargins, kMarginsSet, 0, V(margins));
    Pix0Inter(background_, kPixGroupElement, kPixRefresh, 0, 0);
    // The margins are set and the background refreshed before this, so the media area has its new
    // place when the picture arrives.
    const bool shown = PutPictureOnImage(mediaArea_, fitted);
    platform::win32::GlobalFree(fitted);
    if (!shown) {
        clearPicture();
        return false;
    }
    return true;
}

bool CMediaPreview::openClip(bool autoPlay) {
    clearPicture();
    player_ = KtrSimplePlayStart(path_, clipWindow_, AppContext::GetInstance());
    if (!player_) {
        if (videoBar_) Pix0Inter(videoBar_, kPixGroupElement, kPixShow, 0, 0);
        return false;
    }
    KtrSetStretchDisp(player_, 1);
    int positionMs = 0, lengthMs = 0;
    KtrPlayGetTime(player_, &positionMs, &lengthMs);
    if (positionText_) setText(positionText_, u"00:00");
    if (seek_) {
        Pix0Inter(seek_, kPixGroupScrollBar, kScrollSetting11, 0, 0);
        Pix0Inter(seek_, kPixGroupScrollBar, kScrollSetRange, 0, SeekRangeMax(lengthMs));
        Pix0Inter(seek_, kPixGroupScrollBar, kScrollSetMinimum, 0, 0);
        Pix0Inter(seek_, kPixGroupScrollBar, kScrollSetPosition, 0, 0);
    }
    KtrPlayPlay(player_);
    setPlayCheck(autoPlay);
    // Playing is started in both cases and paused straight away when autoPlay is off, so the clip
    // is open and ready to be continued.
    if (!autoPlay) KtrPlayPause(player_);
    updateTooltip();
    showClipWindow(true);
    if (videoBar_) Pix0Inter(videoBar_, kPixGroupElement, kPixShow, 1, 0);
    int32_t margins[4];
    // A picture shown earlier may have widened the margins; the skin's own give the clip the full
    // area again.
    std::copy_n(skinMargins_, 4, margins);
    if (background_) Pix0Inter(background_, kPixGroupMargins, kMarginsSet, 0, V(margins));
    return true;
}

void CMediaPreview::setPlayCheck(bool on) {
    if (playPause_) Pix0Inter(playPause_, kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
}

void CMediaPreview::updateTooltip() {
    if (!playPause_) return;
    // The text follows the check box as it stands, so this has to come after setPlayCheck.
    const bool checked = Pix0Inter(playPause_, kPixGroupCheck, kCheckGetState, 0, 0) != 0;
    Pix0Inter(playPause_, kPixGroupElement, kPixSetTooltip, 0,
              V(LoadResString(checked ? kTextPause : kTextPlay)));
}

void CMediaPreview::showClipWindow(bool show) {
    if (!show) {
        // Hiding also pauses the clip; showing the window again does not resume it.
        if (player_) KtrPlayPause(player_);
        if (clipWindow_) user::ShowWindow(clipWindow_, user::SW_HIDE);
        return;
    }
    if (player_ && clipWindow_) user::ShowWindow(clipWindow_, user::SW_SHOW);
    // The check box is set from the player's state rather than from what was asked for, and is
    // cleared when there is no player.
    setPlayCheck(player_ && KtrGetState(player_) == 1);
    updateTooltip();
}

bool CMediaPreview::placeClipWindow() {
    if (player_ && clipWindow_) {
        user::MoveWindow(clipWindow_, areaRect_[0], areaRect_[1], areaRect_[2], areaRect_[3], TRUE);
        // The player is told to resize after the window has its new rectangle and before the
        // picture window is measured below.
        KtrResizePlayWnd(player_);
        HWND playerWindow = user::GetWindow(clipWindow_, user::GW_CHILD);
        // The picture window sits two levels down, inside the player's own window. Without one the
        // clip window keeps its whole rectangle.
        HWND pictureWindow = playerWindow ? user::GetWindow(playerWindow, user::GW_CHILD) : nullptr;
        if (!pictureWindow) return true;
        RECT clip{}, pic{};
        user::GetWindowRect(clipWindow_, &clip);
        user::GetWindowRect(pictureWindow, &pic);
        // The video bar is drawn in to the picture's width: a clip window of 640 with a picture of
        // 480 gives margins of 80 on both sides.
        const int offset = ((clip.right - clip.left) - (pic.right - pic.left)) / 2;
        int32_t margins[4] = {offset, 0, offset, 0};
        if (videoBar_) Pix0Inter(videoBar_, kPixGroupMargins, kMarginsSet, 0, V(margins));
        if (background_) Pix0Inter(background_, kPixGroupElement, kPixRefresh, 0, 0);
        POINT topLeft{pic.left, pic.top}, bottomRight{pic.right, pic.bottom};
        // GetWindowRect gives screen coordinates, while the region counts from the window's own
        // corner, which for this borderless child is also the client origin. The region cuts away
        // the bands around the picture.
        user::ScreenToClient(clipWindow_, &topLeft);
        user::ScreenToClient(clipWindow_, &bottomRight);
        // The window owns the region from here on.
        user::SetWindowRgn(clipWindow_,
                           platform::gdi::CreateRectRgn(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y),
                           TRUE);
        return true;
    }
    // With no clip playing, a new area size means fitting the picture again.
    if (picture_) return showPicture();
    return true;
}

void CMediaPreview::layout() {
    if (!preview_) return;
    // Matches the clip window to the preview's visibility first, so a hidden preview also pauses
    // its clip.
    showClipWindow(visible(preview_));
    if (!background_ || !mediaArea_) return;
    int32_t pv[2], bg[2];
    size(preview_, pv);
    size(background_, bg);
    const int32_t want[2] = {PreviewBackgroundWidth(pv[0], bg[1]), bg[1]};
    Pix0Inter(background_, kPixGroupElement, kPixSetSize, 0, V(want));
    int32_t at[2], extent[2];
    position(mediaArea_, at);
    size(mediaArea_, extent);
    // The clip window is placed again just when the media area has moved or changed size. The new
    // rectangle is stored before placeClipWindow, which reads it, and a layout raised from within
    // would then find it current.
    if (at[0] != areaRect_[0] || at[1] != areaRect_[1] || extent[0] != areaRect_[2] ||
        extent[1] != areaRect_[3]) {
        areaRect_[0] = at[0], areaRect_[1] = at[1], areaRect_[2] = extent[0], areaRect_[3] = extent[1];
        placeClipWindow();
    }
}

void CMediaPreview::UpdatePosition() {
    if (!visible(preview_) || !player_) return;
    // State 3 sends the clip back to its start and leaves it paused, with the check box and
    // tooltip changed to match.
    if (KtrGetState(player_) == 3) {
        KtrLocate(player_, 0);
        setPlayCheck(false);
        KtrPlayPause(player_);
        updateTooltip();
    }
    int positionMs = 0;
    KtrPlayGetTime(player_, &positionMs, nullptr);
    // The bar counts in steps of kSeekStepMs, so the position is divided here and multiplied again
    // when the user seeks.
    if (seek_) Pix0Inter(seek_, kPixGroupScrollBar, kScrollSetPosition, positionMs / kSeekStepMs, 0);
    char16_t text[16];
    FormatPlayPosition(positionMs, text);
    if (positionText_) setText(positionText_, text);
}

PixValue CMediaPreview::OnControlEvent(PixObj control, PixValue code, PixValue) {
    if (control == playPause_ && code == gf::kEventClicked) {
        // The box is read as it stands at the event: checked starts the timer and the clip,
        // unchecked stops both.
        if (Pix0Inter(playPause_, kPixGroupCheck, kCheckGetState, 0, 0)) {
            if (clipWindow_) timer_ = user::SetTimer(clipWindow_, kPositionTimer, kPositionTimerMs, nullptr);
            if (player_) KtrPlayPlay(player_);
        } else {
            killTimer();
            if (player_) KtrPlayPause(player_);
        }
        updateTooltip();
    } else if (control == seek_ && (code == gf::kEventScrollLine || code == gf::kEventScrollTrack)) {
        if (player_) {
            KtrLocate(player_,
                      static_cast<int>(Pix0Inter(seek_, kPixGroupScrollBar, kScrollGetPosition, 0, 0)) *
                          kSeekStepMs);
            // Writes the player's actual position back to the bar and the text, without waiting
            // for the next timer tick.
            UpdatePosition();
        }
    } else if ((control == next_ || control == previous_) && code == gf::kEventClicked) {
        // The preview does not choose the next item itself; without a listener the click has no
        // effect.
        if (listener_) listener_->OnNavigate(this, control == next_ ? kNavigateNext : kNavigatePrevious);
    } else if (control == background_ && code == gf::kEventMoved) {
        layout();
    }
    return 0;
}

}  // namespace hubvane
