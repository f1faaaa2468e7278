// The main window object: lives from AppInit to AppUninit and owns what the main skin shows. This is its
// frame (media folders, creation); the skin bindings, panels, capture element and notification thread
// come with the main window's own work.
#pragma once

#include <string>

namespace hubvane {

class CMainWindow {
  public:
    // Builds the default media folder ("Hubvane Album" under My Documents).
    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    // Binds the main skin; 1 when the main window's skin control is known.
    int Create();

    const char16_t* GetMediaFolder() const { return mediaFolder_.c_str(); }
    const char16_t* GetDefaultMediaFolder() const { return defaultMediaFolder_.c_str(); }

  private:
    std::u16string mediaFolder_;
    std::u16string defaultMediaFolder_;
};

}  // namespace hubvane
