// The panel object of each mode (a plain skin control until a mode's panel class registers its
// factory), and what the main window asks of the capture album panel on the roads of a still picture
// and a clip.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/windows/skin_control.h"

namespace hubvane {

class ICapturedFiles {
  public:
    // The next picture's or clip's path in the media folder; `counter` is the number to try first and
    // comes back as the one after the number used.
    virtual void MakeNewPicturePath(std::u16string& path, int& counter) = 0;
    virtual void MakeNewClipPath(std::u16string& path, int& counter) = 0;
    // Files a finished capture (kind 0x80000000 picture, 0x40000000 clip) into the albums.
    virtual void AddCapturedFile(const char16_t* path, uint32_t kind) = 0;
    // The element ended a recording: the clip MakeNewClipPath named last is filed, once.
    virtual void AddRecordedClip() = 0;
    // After a still picture: the newest item of the current album into the preview.
    virtual void ShowNewestItem() = 0;

  protected:
    ~ICapturedFiles() = default;
};

// What the main window's edit menu and Refresh contents item forward to the current mode's panel.
class IPanelMenuCommands {
  public:
    // 2 cut, 3 copy, 4 paste, 5 select all.
    virtual bool OnEditCommand(int code) = 0;
    virtual void RefreshContents() = 0;

  protected:
    ~IPanelMenuCommands() = default;
};

// The communicate panel's buttons, whose texts follow what is installed: refreshed on entering its mode
// and on activating the main window in it.
class IMessengerButtons {
  public:
    virtual void UpdateMessengerButtons() = 0;

  protected:
    ~IMessengerButtons() = default;
};

using ModePanelFactory = CSkinControl* (*)();
// Registers the panel class of a mode (0-3); null goes back to the plain control.
void SetModePanelFactory(int mode, ModePanelFactory factory);
// A new panel for the mode (the caller owns it); null only when memory runs out.
CSkinControl* MakeModePanel(int mode);
// The panel's captured-files side, or null when it has none.
ICapturedFiles* CapturedFilesOf(CSkinControl* panel);
// The panel's menu side, or null when it has none.
IPanelMenuCommands* MenuCommandsOf(CSkinControl* panel);
// The panel's messenger buttons, or null when it has none.
IMessengerButtons* MessengerButtonsOf(CSkinControl* panel);
// Binds menuitem_Cut, _Copy, _Paste, _SelectAll and _Refreshcontents of the main menu to the panel of
// the main window's mode (capture and monitor mode; edits refused while recording).
void BindPanelMenuItems(platform::pixcore::PixObj menu);

}  // namespace hubvane
