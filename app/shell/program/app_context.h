// The process-wide handles of the desktop application, the numbered resource texts, the product type, the
// windows that skinned dialogs hang from, and the main window's media folders.
#pragma once

#include "platform/glimfold/glimfold.h"
#include "platform/win32/windef.h"

namespace hubvane {

class CMainWindow;

// One static record; every entry is null until start-up writes it, and nothing clears it afterwards.
class AppContext {
  public:
    static HINSTANCE GetInstance();
    static HMODULE GetResourceModule();
    static platform::glimfold::PixApp GetUiApp();
    static CMainWindow* GetMainWindow();
    static platform::glimfold::PixObj GetRootControl();
    static platform::glimfold::PixValue GetWindowInterface();
    static HWND GetMainHwnd();

    // A null argument changes nothing and answers 0; otherwise stored, 1.
    static int SetInstance(HINSTANCE instance);
    static int SetMainWindow(CMainWindow* window);
    // Stored as given (null included); 1.
    static int SetResourceModule(HMODULE module);
    // Stores the application and, through it, the window interface, the root control and the main
    // window handle (those stay null when the framework has no window interface). 0 for null, else 1.
    static int SetUiApp(platform::glimfold::PixApp app);

    // Tests: every entry back to null, as at program load.
    static void ResetForTest();
    // Tests: the main window handle without a user-interface application.
    static void SetMainHwndForTest(HWND hwnd);
};

// The text `id` of the resource library in the one shared 520-unit buffer (every call overwrites it);
// empty when there is no resource library or no such text.
const char16_t* LoadResString(unsigned id);

// 1..3: [General] Type of OHubvane.set (default 1), kept once it lies in range.
int GetProductType();

// The window that owns the next skinned message or dialog: once unset, the main window handle.
HWND GetDialogParentWindow();
void SetDialogParentWindow(HWND hwnd);
// The extra window a modal dialog disables while it runs.
HWND GetModalOwnerWindow();
void SetModalOwnerWindow(HWND hwnd);

// The main window's current and default media folders; empty without a main window.
const char16_t* GetMediaFolder();
const char16_t* GetDefaultMediaFolder();

}  // namespace hubvane
