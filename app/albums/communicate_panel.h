// The communicate mode's panel: five instant messengers, each started when the registry shows it installed,
// else its web page opened; button and help texts tell which.
#pragma once

#include <string>

#include "app/shell/main_window/mode_panels.h"
#include "app/shell/windows/skin_control.h"

namespace hubvane {

class CCommunicatePanel : public CSkinControl, public IMessengerButtons {
  public:
    // 0 AOL, 1 Yahoo, 2 MSN, 3 Skype, 4 QQ.
    static constexpr int kMessengers = 5;

    CCommunicatePanel() : CSkinControl(nullptr) {}
    ~CCommunicatePanel() override = default;

    // Binds the 20 controls, hides the help text and updates the buttons.
    bool Create() override;
    // Each present button's text: 0x41A when its messenger is installed, 0x419 when not.
    void UpdateMessengerButtons() override;
    // Detection from the registry, again at every call; fills the program (and AOL's arguments).
    bool IsMessengerInstalled(int k);
    const std::u16string& Program(int k) const { return programs_[k >= 0 && k < kMessengers ? k : 0]; }
    const std::u16string& AolArguments() const { return aolArguments_; }

    // Skin events of messenger k's button, icon and text, and area.
    PixValue OnButton(int k, PixObj control, PixValue event);
    PixValue OnItemHover(int k, PixValue event);
    PixValue OnAreaHover(int k, PixValue event);
    // The help text of k in view_HelpText (k outside 0-4 hides it).
    void ShowHelpText(int k, bool show);
    // True when the pointer is outside k's area (false when the area control is missing).
    bool IsPointerOutside(int k) const;

  private:
    void Launch(int k);
    SkinBindingHolder binding_;
    std::u16string programs_[kMessengers];
    std::u16string aolArguments_;
};

// Registers the communicate panel as the communicate mode's panel.
void RegisterCommunicatePanel();

}  // namespace hubvane
