// The slide-show start dialog on "slideshow_start.lui": the time each picture is shown
// ("comb_SlideInterval", 2 to 6 seconds, stored as the item's index) and whether the show repeats
// ("chck_Loop"). "butn_Start" stores both and ends with 1.
#pragma once

#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

// The offered intervals in seconds; [SlideShow] Interval holds the index.
inline constexpr int kSlideIntervals[] = {2, 3, 4, 5, 6};
inline constexpr int kSlideIntervalCount = 5;
constexpr unsigned kTextSlideIntervalUnit = 0x3EC;

class CSlideShowStartDialog : public CSkinDialog {
  public:
    // Owner 0: the main window.
    explicit CSlideShowStartDialog(HWND owner);
    ~CSlideShowStartDialog() override;
    // 1 (0 without a root control).
    int OnInitDialog() override;
    int GetLoop() const { return loop_; }
    int GetInterval() const { return interval_; }  // seconds

    static PixValue OnStart(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnComboChoice(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    SkinBindingHolder binding_;
    int loop_ = 0;
    int interval_ = 2;
};

// Runs the dialog; 1 with the interval in milliseconds and the loop flag, 0 when it was not started.
int RunSlideShowStartDialog(HWND owner, int& intervalMs, int& loop);

}  // namespace hubvane
