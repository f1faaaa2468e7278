// A skin window: a top-level window of the window layer showing one control tree, with its input; internal.
#pragma once

#include <string>

#include "platform/glimfold/control.h"

namespace platform::glimfold::detail {

// The window class of skin windows.
inline constexpr char16_t kSkinWindowClass[] = u"GlimfoldSkin";
void registerWindowClass();

class SkinWindow {
  public:
    // Shows `root` (retained) in a new top-level window; `owner` is disabled while a modal window lives.
    SkinWindow(PixObj root, std::u16string_view title, const char* titleBar, bool modal, HWND owner,
               void* ownerObject);
    ~SkinWindow();
    SkinWindow(const SkinWindow&) = delete;
    SkinWindow& operator=(const SkinWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    PixObj root() const { return root_; }
    // The window's framework object (class "pwin"), whose group 7 answers the window's commands.
    PixValue object() const { return reinterpret_cast<PixValue>(object_); }
    POINT mousePoint() const { return mouse_; }
    void invalidate();
    // Ends a press without its click (a drag taken over by someone else).
    void cancelTracking();
    LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
    // True while one of its messages is being handled (its events may be running).
    bool busy() const { return busy_ > 0; }
    // Hides the window and deletes it once its messages are done (call instead of delete when busy).
    void doom();

  private:
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void mouseDown(POINT p, bool doubleClick);
    void mouseUp(POINT p);
    void mouseMove(POINT p, bool buttonDown);
    void clickAction(PixObj target, POINT p);
    void scrollPress(PixObj bar, POINT p);
    bool popupClick(POINT p);
    void setHot(PixObj control);
    void closeMenus(PixObj keep);

    PixObj root_;
    PixObj object_ = nullptr;
    HWND hwnd_ = nullptr;
    HWND disabledOwner_ = nullptr;
    std::string titleBar_;
    PixObj pressed_ = nullptr;  // retained while held
    PixObj hot_ = nullptr;      // retained while hot
    bool draggingWindow_ = false;
    bool lastDownDouble_ = false;
    bool draggingThumb_ = false;
    bool gridPress_ = false;  // pressed on a grid item: a move starts a drag
    POINT pressPoint_{};
    POINT dragStart_{};
    POINT mouse_{};
    int busy_ = 0;
    bool doomed_ = false;
};

SkinWindow* windowOfObject(PixValue object);

}  // namespace platform::glimfold::detail
