// The full-screen slide show of the capture album's selected pictures: a one-track timeline of the
// slide-show engine played into a black caption-less window ("Picture preview") with the floating close
// button at its top right. The show ends at its end (without loop), on Esc or on the close button; the
// owner callback then hears SLIDESHOW_EVENT_CLOSED once and may delete the player.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/windef.h"
#include "slideshow/model/player/slide_show.h"
#include "slideshow/model/timeline.h"

namespace hubvane {

class CFloatingCloseButton;

constexpr UINT WM_SLIDESHOW_CLOSE = 0x52D;
// The owner callback's code, never a window message.
constexpr int SLIDESHOW_EVENT_CLOSED = 0x52C;
inline constexpr char16_t kSlideShowPlayerClass[] = u"Picture preview";

using SlideShowOwnerCallback = int (*)(int code, void* context);

class CSlideShowPlayer {
  public:
    // Becomes the current player.
    CSlideShowPlayer();
    // Stops and deletes the show, the close button and the timeline; the window is left to the closing.
    virtual ~CSlideShowPlayer();
    CSlideShowPlayer(const CSlideShowPlayer&) = delete;
    CSlideShowPlayer& operator=(const CSlideShowPlayer&) = delete;

    // The list stays the caller's and must live until the show closes. 1 when the window and the show
    // exist; 0 (and no window) without one.
    int ShowFullScreen(const std::vector<std::u16string>* items, DWORD intervalMs, int engineFlag, int loop);
    // Plays from the start; false without a show.
    bool Play();
    // Each non-null value replaces the one before.
    int SetOwner(SlideShowOwnerCallback callback, void* context);
    bool StopShow();
    void ReleaseShow();
    SLIDESHOW::tag_SlideShowState GetShowState() const;
    HWND GetHwnd() const { return window_; }
    SLIDESHOW::CSLWTimeLine* GetTimeLine() const { return timeline_; }
    CFloatingCloseButton* GetCloseButton() const { return closeButton_; }

    // The pictures among the items, one clip each of intervalMs in list order; false when there is none.
    static bool BuildTimeLine(SLIDESHOW::CSLWTimeLine* timeline, const std::vector<std::u16string>* items,
                              DWORD intervalMs, int loop);
    static CSlideShowPlayer* Current();

  private:
    friend LRESULT SlideShowPlayerProc(HWND, UINT, WPARAM, LPARAM);
    friend int OnCloseButtonClick(int code, int arg);
    friend void StopAndNotifyOwner(CSlideShowPlayer* player);
    HWND CreatePlayerWindow();
    SLIDESHOW::CSlideShow* BuildShow();

    HWND window_ = nullptr;
    const std::vector<std::u16string>* items_ = nullptr;
    SLIDESHOW::CSLWTimeLine* timeline_ = nullptr;
    SLIDESHOW::CSlideShow* show_ = nullptr;
    DWORD intervalMs_ = 0;
    int engineFlag_ = 0;
    int loop_ = 0;
    SlideShowOwnerCallback ownerCallback_ = nullptr;
    void* ownerContext_ = nullptr;
    CFloatingCloseButton* closeButton_ = nullptr;
};

// The engine's progress callback (its clock thread): at 100 percent it posts WM_SLIDESHOW_CLOSE to the
// current player's window; the reply keeps the show's state.
DWORD SlideShowPlayerNotify(const SLIDESHOW::CSlideShow* show, int percent);
// Stops and releases the show, then calls the owner, which may delete the player.
void StopAndNotifyOwner(CSlideShowPlayer* player);
int OnCloseButtonClick(int code, int arg);
LRESULT SlideShowPlayerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace hubvane
