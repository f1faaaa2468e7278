// The broadcast mode's panel: two camera-sharing services, each an item with an icon, a text, a launch
// button and a sticker shown while the pointer is over the item.
#pragma once

#include "app/shell/windows/skin_control.h"

namespace hubvane {

class CBroadcastPanel : public CSkinControl {
  public:
    CBroadcastPanel() : CSkinControl(nullptr) {}
    ~CBroadcastPanel() override;

    // Binds the eight controls and hides both stickers and the help text.
    bool Create() override;
    // Item 1 or 2: its launch button, and the hover events of its icon, text, area and button.
    PixValue OnLaunch(int item, PixObj button, PixValue event);
    PixValue OnHover(int item, PixValue event);
    void ShowSticker(int item, bool show);
    // True when the pointer is outside the item's area (false when the area control is missing).
    bool IsPointerOutside(int item) const;

  private:
    SkinBindingHolder binding_;
};

// Registers the broadcast panel as the broadcast mode's panel.
void RegisterBroadcastPanel();

}  // namespace hubvane
