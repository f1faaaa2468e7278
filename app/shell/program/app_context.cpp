// The application's process-wide context: handles, resource texts, product type, dialog owners, folders.
#include "app/shell/program/app_context.h"

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_settings.h"
#include "platform/win32/resource.h"

using namespace platform::win32;
namespace glimfold = platform::glimfold;

namespace hubvane {

namespace {

// The handles sit in one record so that ResetForTest can clear them by assigning a fresh one. The
// variables below lie outside it and have to be reset one by one.
struct Context {
    HINSTANCE instance = nullptr;
    HMODULE resourceModule = nullptr;
    glimfold::PixApp uiApp = nullptr;
    CMainWindow* mainWindow = nullptr;
    glimfold::PixObj rootControl = nullptr;
    glimfold::PixValue windowInterface = 0;
    HWND mainHwnd = nullptr;
};

Context g_context;
// LoadResString hands out a pointer into this buffer, so a caller that needs two texts at once
// must copy the first.
char16_t g_textBuffer[520];
int g_productType = 0;
HWND g_dialogParent = nullptr;
HWND g_modalOwner = nullptr;

}  // namespace

HINSTANCE AppContext::GetInstance() {
    return g_context.instance;
}
HMODULE AppContext::GetResourceModule() {
    return g_context.resourceModule;
}
glimfold::PixApp AppContext::GetUiApp() {
    return g_context.uiApp;
}
CMainWindow* AppContext::GetMainWindow() {
    return g_context.mainWindow;
}
glimfold::PixObj AppContext::GetRootControl() {
    return g_context.rootControl;
}
glimfold::PixValue AppContext::GetWindowInterface() {
    return g_context.windowInterface;
}
HWND AppContext::GetMainHwnd() {
    return g_context.mainHwnd;
}

int AppContext::SetInstance(HINSTANCE instance) {
    if (!instance) return 0;
    g_context.instance = instance;
    return 1;
}

int AppContext::SetMainWindow(CMainWindow* window) {
    if (!window) return 0;
    g_context.mainWindow = window;
    return 1;
}

int AppContext::SetResourceModule(HMODULE module) {
    g_context.resourceModule = module;
    return 1;
}

int AppContext::SetUiApp(glimfold::PixApp app) {
    if (!app) return 0;
    g_context.uiApp = app;
    // The window interface comes first because the root control and the main window handle are
    // both asked from it.
    g_context.windowInterface = glimfold::PixAppInterface(app, 4, 0, 0);
    if (g_context.windowInterface) {
        g_context.rootControl =
            reinterpret_cast<glimfold::PixObj>(glimfold::PixWinInterface(g_context.windowInterface, 3, 0, 0));
        g_context.mainHwnd =
            reinterpret_cast<HWND>(glimfold::PixWinInterface(g_context.windowInterface, 2, 0, 0));
    }
    return 1;
}

void AppContext::SetMainHwndForTest(HWND hwnd) {
    g_context.mainHwnd = hwnd;
}

void AppContext::ResetForTest() {
    g_context = Context{};
    g_textBuffer[0] = 0;
    g_productType = 0;
    g_dialogParent = nullptr;
    g_modalOwner = nullptr;
}

const char16_t* LoadResString(unsigned id) {
    // Emptied first, so that without a resource library the text of an earlier call is not
    // returned.
    g_textBuffer[0] = 0;
    if (g_context.resourceModule && LoadStringW(g_context.resourceModule, id, g_textBuffer,
                                                static_cast<int>(std::size(g_textBuffer))) <= 0)
        g_textBuffer[0] = 0;
    return g_textBuffer;
}

int GetProductType() {
    // The starting 0 lies outside the range and forces the first read. Once a value such as 2 is
    // kept, later changes to the file go unseen until a reset.
    if (g_productType < 1 || g_productType > 3)
        g_productType = CAppSettings::ReadSetInt(u"General", u"Type", 1);
    return g_productType;
}

HWND GetDialogParentWindow() {
    // The main window handle is taken over at the first call that finds one, and a later change of
    // that handle is not followed. Setting the parent to null makes the next call take it anew.
    if (!g_dialogParent) g_dialogParent = AppContext::GetMainHwnd();
    return g_dialogParent;
}

void SetDialogParentWindow(HWND hwnd) {
    g_dialogParent = hwnd;
}

HWND GetModalOwnerWindow() {
    return g_modalOwner;
}

void SetModalOwnerWindow(HWND hwnd) {
    g_modalOwner = hwnd;
}

const char16_t* GetMediaFolder() {
    CMainWindow* w = AppContext::GetMainWindow();
    // The window is null until SetMainWindow has run; the empty text spares callers a null check.
    return w ? w->GetMediaFolder() : u"";
}

const char16_t* GetDefaultMediaFolder() {
    CMainWindow* w = AppContext::GetMainWindow();
    return w ? w->GetDefaultMediaFolder() : u"";
}

}  // namespace hubvane
