// Hot regions: rectangles of the main window's client area told about mouse clicks there, whatever skin
// control lies under the pointer. One process-wide list; regions join it when made and leave it when gone.
#pragma once

#include <deque>

#include "platform/win32/windef.h"

namespace hubvane {

class CHotRegion {
  public:
    CHotRegion();
    virtual ~CHotRegion();
    CHotRegion(const CHotRegion&) = delete;
    CHotRegion& operator=(const CHotRegion&) = delete;

    // A mouse message inside the rectangle (client coordinates); nothing in the base.
    virtual void OnRegionMouse(UINT message, WPARAM flags, int x, int y);

    bool active = false;
    RECT rectangle{0, 0, 0, 0};
};

class CHotRegionList {
  public:
    static CHotRegionList& Global();

    void Add(CHotRegion* region);     // once; null ignored
    void Remove(CHotRegion* region);  // when listed
    int IndexOf(const CHotRegion* region) const;
    // WM_MOUSEMOVE..WM_MBUTTONDBLCLK: the oldest active region containing the point hears of it.
    void OnMouseMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    std::deque<CHotRegion*> regions_;  // not owned
};

}  // namespace hubvane
