// Applications, their message loop and skin windows; the skin loader class and the window surfaces.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/glimfold/control.h"
#include "platform/glimfold/skin_window.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace platform::glimfold {

using namespace pixcore;
using detail::SkinWindow;

// Creates skinned applications, runs their message loop and manages their windows. CreatePixAppW
// loads the main skin into a window and hands the caller an owning pointer; PixAppInterface then
// runs the loop, opens further windows and finally deletes the app, while PixWinInterface acts on
// one open window. An app owns its windows, and the list in apps() just points at live apps so
// that window and loader calls can find them. The loader class loads skins through pixcore
// commands, using the newest app's folder for bare names.
struct GlimfoldApp {
    std::string folder;  // host path of the skin folder
    std::unique_ptr<SkinWindow> main;
    std::vector<std::unique_ptr<SkinWindow>> windows;
};

namespace {

// Owns nothing: CreatePixAppW adds an app once its window is up, and PixAppInterface code 1 takes
// it out before deleting it. The last entry is the newest app.
std::vector<GlimfoldApp*>& apps() {
    static std::vector<GlimfoldApp*> a;
    return a;
}

// The search stops at 260 units, so a field filled to the end needs no terminator.
std::u16string field(const char16_t* f) {
    return std::u16string(f, std::find(f, f + 260, u'\0'));
}

// A skin file name: bare names are in the skin folder; paths are Windows paths.
std::string skinPath(const GlimfoldApp& app, const std::u16string& name) {
    if (name.find_first_of(u"\\/:") == std::u16string::npos) return app.folder + "/" + base::toUtf8(name);
    return win32::hostPathFromWindowsPath(name);
}

std::string programFolder() {
    char16_t buffer[1024];
    DWORD n = win32::GetModuleFileNameW(nullptr, buffer, 1024);
    std::u16string path(buffer, n);
    size_t slash = path.find_last_of(u"\\/");
    return win32::hostPathFromWindowsPath(slash == std::u16string::npos ? path : path.substr(0, slash));
}

LRESULT mainSubclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
user::WNDPROC skinProc = nullptr;

// Closing the main window just ends the message loop; the window itself lives until the app is
// deleted. Other messages go to the procedure saved in skinProc.
LRESULT mainSubclass(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == user::WM_CLOSE) {
        user::PostQuitMessage(0);
        return 0;
    }
    return user::CallWindowProcW(skinProc, hwnd, msg, w, l);
}

// The skin loader class: 26/10 loads a skin, 6/16 gives its top element.
PixValue loaderProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
PixValue loaderDestroy(PixObj o);
PixClassDescriptor loaderDesc{kPixClassDescriptorSize, 0,       0,          0x78, sizeof(PixObj), nullptr,
                              loaderDestroy,           nullptr, loaderProc, {}};

// A loader object's data is a single PixObj, the root of the loaded skin, and the slot holds the
// reference to it.
PixObj& loaderSlot(PixObj o) {
    return *static_cast<PixObj*>(Pix0GetObjDataC(&loaderDesc, o));
}

PixValue loaderDestroy(PixObj o) {
    Pix0Release(loaderSlot(o));
    loaderSlot(o) = nullptr;
    return 0;
}

PixValue loaderProc(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2) {
    if (g == 26 && cmd == 10 && p2) {
        std::string error;
        std::u16string name(reinterpret_cast<const char16_t*>(p2));
        // Without a live app there is no skin folder, so even a bare name is converted as a
        // Windows path.
        std::string path =
            apps().empty() ? win32::hostPathFromWindowsPath(name) : skinPath(*apps().back(), name);
        PixObj root = loadSkinFile(path, error);
        // The slot takes over the new reference, so the returned pointer is borrowed and the next
        // load or loaderDestroy releases it. A failed load empties the slot and returns 0.
        Pix0Release(loaderSlot(o));
        loaderSlot(o) = root;
        return reinterpret_cast<PixValue>(root);
    }
    if (g == 6 && cmd == 16) {
        detail::Control* c = detail::controlOf(loaderSlot(o));
        return c && !c->children.empty() ? reinterpret_cast<PixValue>(c->children.front()) : 0;
    }
    return loaderDesc.framework[0](o, g, cmd, p1, p2);
}

}  // namespace

PixApp CreatePixAppW(const PixAppCreateRecord* record) {
    registerFrameworkClasses();
    // A function-local static registers the class once, however many apps are created.
    static bool loader = Pix0RegisterClass(&loaderDesc, 0) != 0;
    (void)loader;
    // The size must match exactly, so a record of another layout is refused before its other
    // fields are read.
    if (!record || record->size != sizeof(PixAppCreateRecord)) return nullptr;
    auto app = std::make_unique<GlimfoldApp>();
    std::u16string folder = field(record->skinFolder);
    bool relative = folder.empty() ||
                    (folder.find(u':') == std::u16string::npos && folder[0] != u'\\' && folder[0] != u'/');
    // A relative folder is below the program's folder, whatever the current folder is.
    std::string below = base::toUtf8(folder);
    std::replace(below.begin(), below.end(), '\\', '/');
    // With the program in /opt/app, an empty folder gives /opt/app and skins\blue gives
    // /opt/app/skins/blue.
    app->folder = relative ? programFolder() + (folder.empty() ? "" : "/" + below)
                           : win32::hostPathFromWindowsPath(folder);
    std::string error;
    PixObj root = loadSkinFile(skinPath(*app, field(record->mainSkin)), error);
    if (!root) return nullptr;
    app->main = std::make_unique<SkinWindow>(root, field(record->title), nullptr, false, nullptr, nullptr);
    Pix0Release(root);
    HWND h = app->main->hwnd();
    // The old procedure must be saved before the new one is set, because mainSubclass calls it for
    // everything but WM_CLOSE.
    skinProc = reinterpret_cast<user::WNDPROC>(user::GetWindowLongPtrW(h, user::GWLP_WNDPROC));
    user::SetWindowLongPtrW(h, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mainSubclass));
    // Zero counts as not given and becomes SW_SHOW.
    user::ShowWindow(h, record->showCommand ? record->showCommand : user::SW_SHOW);
    apps().push_back(app.get());
    return app.release();
}

PixValue PixAppInterface(PixApp app, int code, PixValue /*a*/, PixValue b) {
    if (!app) return 0;
    switch (code) {
        case 1:
            // The extra windows go first, since they were created with the main window as owner.
            // The caller's app pointer is dead afterwards.
            app->windows.clear();
            app->main.reset();
            std::erase(apps(), app);
            delete app;
            return 1;
        case 2: {
            user::MSG m;
            // The loop ends when GetMessageW returns 0 for WM_QUIT, whose wParam is the code given
            // to PostQuitMessage.
            while (user::GetMessageW(&m, nullptr, 0, 0) > 0) {
                user::TranslateMessage(&m);
                user::DispatchMessageW(&m);
            }
            return static_cast<PixValue>(m.wParam);
        }
        case 3:
            user::PostQuitMessage(0);
            return 1;
        case 4:
            return app->main ? app->main->object() : 0;
        case 15: {
            if (!b) return 0;
            std::string error;
            // The reference passes to the caller, as nothing here keeps or releases it.
            PixObj o = loadSkinFile(skinPath(*app, reinterpret_cast<const char16_t*>(b)), error);
            if (!o) win32::OutputDebugStringA(("Glimfold: " + error + "\n").c_str());
            return reinterpret_cast<PixValue>(o);
        }
        case 16: {
            auto* rec = reinterpret_cast<const PixWindowRecord*>(b);
            if (!rec || rec->size != sizeof(PixWindowRecord) || !rec->skinFile) return 0;
            std::string error;
            PixObj root = loadSkinFile(skinPath(*app, rec->skinFile), error);
            if (!root) {
                win32::OutputDebugStringA(("Glimfold: " + error + "\n").c_str());
                return 0;
            }
            HWND owner = app->main ? app->main->hwnd() : nullptr;
            // The app owns the new window; the caller just gets its object and can close it
            // through PixWinInterface code 1.
            app->windows.push_back(
                std::make_unique<SkinWindow>(root, u"", rec->titleBar, rec->modal != 0, owner, rec->owner));
            Pix0Release(root);
            return app->windows.back()->object();
        }
        default:
            return 0;
    }
}

PixValue PixWinInterface(PixValue window, int code, PixValue, PixValue) {
    SkinWindow* w = detail::windowOfObject(window);
    if (!w) return 0;
    switch (code) {
        case 1:
            for (GlimfoldApp* app : apps()) {
                auto it = std::find_if(app->windows.begin(), app->windows.end(),
                                       [&](auto& p) { return p.get() == w; });
                if (it != app->windows.end()) {
                    // For a busy window the pointer is released first, so erase removes an empty
                    // entry instead of deleting the window, and doom() takes over.
                    if (w->busy()) {
                        it->release();
                        w->doom();
                    }
                    app->windows.erase(it);
                    return 1;
                }
            }
            // Main windows are not in these lists, so a request to close one ends here.
            return 0;
        case 2:
            return reinterpret_cast<PixValue>(w->hwnd());
        case 3:
            return reinterpret_cast<PixValue>(w->root());
        default:
            return 0;
    }
}

PixValue Pix0SMGetSurfaceManage() {
    // Just the variable's address matters, as a token that Pix0SMGetSurface compares.
    static int manager;
    return reinterpret_cast<PixValue>(&manager);
}

PixValue Pix0SMGetSurface(PixValue manager, HWND hwnd) {
    if (manager != Pix0SMGetSurfaceManage()) return 0;
    return reinterpret_cast<PixValue>(user::windowSurface(hwnd));
}

}  // namespace platform::glimfold
