// Start-up and shutdown of the desktop application, from the resource library to the main window.
#include "app/shell/program/startup.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/albums/album_table_class.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/media_library.h"
#include "app/shell/program/resource_ids.h"
#include "app/shell/util/instance_mutex.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/folders.h"
#include "platform/win32/handles.h"
#include "platform/win32/module.h"
#include "platform/win32/process.h"
#include "platform/win32/resource.h"
#include "platform/win32/strings.h"
#include "platform/win32/version.h"

using namespace platform::win32;
using namespace platform::user;
namespace glimfold = platform::glimfold;
namespace pixcore = platform::pixcore;

using namespace platform::glimfold;

namespace hubvane {

namespace {

// Marks the version as not yet looked up. No row of the scan can set this value, as the highest
// they give is 9.0, which is 0x00090000.
constexpr uint32_t kNotDetected = 0xF0EDC0BA;
// Equals dx(8, 0), the lowest packed version that CheckDirectXVersion accepts.
constexpr uint32_t kDirectX8 = 0x00080000;

uint32_t g_directXVersion = kNotDetected;
bool g_otherBuild = false;

constexpr uint64_t ver(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}
// dx(8, 1, 'b') gives 0x00080102: the major in the high half, the minor in the second byte and 2
// for the letter b in the lowest. No letter gives 0, so 8.1 sorts below 8.1a. The letter has to be
// lower case.
constexpr uint32_t dx(uint32_t major, uint32_t minor, char letter = 0) {
    return major << 16 | minor << 8 | (letter ? static_cast<uint32_t>(letter - 'a' + 1) : 0);
}

// One row of the scan: the file, the least version (for major 4, and for major 5 when it differs; 0 in
// `least` means any readable version) and the DirectX version the row sets.
struct DirectXRow {
    const char16_t* file;
    uint64_t least;
    uint64_t leastMajor5;  // 0: the same condition whatever the major
    uint32_t sets;
};

// The order of the rows matters. GetDirectXVersion goes through them all and the last one that
// holds wins, so a newer version has to stand below an older one. A readable d3d9.dll settles the
// result at 9.0 whatever the rows above it set.
constexpr DirectXRow kDirectXRows[] = {
    {u"ddraw.dll", ver(4, 2, 0, 95), 0, dx(1, 0)},
    {u"ddraw.dll", ver(4, 3, 0, 1096), 0, dx(2, 0)},
    {u"ddraw.dll", ver(4, 4, 0, 68), 0, dx(3, 0)},
    {u"d3drg8x.dll", ver(4, 4, 0, 70), 0, dx(3, 0, 'a')},
    {u"ddraw.dll", ver(4, 5, 0, 155), 0, dx(5, 0)},
    {u"ddraw.dll", ver(4, 6, 0, 318), 0, dx(6, 0)},
    {u"ddraw.dll", ver(4, 6, 0, 436), 0, dx(6, 1)},
    {u"dplayx.dll", ver(4, 6, 3, 518), 0, dx(6, 1, 'a')},
    {u"ddraw.dll", ver(4, 7, 0, 700), 0, dx(7, 0)},
    {u"dinput.dll", ver(4, 7, 0, 716), 0, dx(7, 0, 'a')},
    {u"ddraw.dll", ver(4, 8, 0, 400), ver(5, 1, 2258, 400), dx(8, 0)},
    {u"d3d8.dll", ver(4, 8, 1, 881), ver(5, 1, 2600, 881), dx(8, 1)},
    {u"d3d8.dll", ver(4, 8, 1, 901), ver(5, 1, 2600, 901), dx(8, 1, 'a')},
    {u"mpg2splt.ax", ver(6, 3, 1, 885), 0, dx(8, 1, 'b')},
    {u"dpnet.dll", ver(4, 9, 0, 134), ver(5, 2, 3677, 134), dx(8, 2)},
    {u"d3d9.dll", 0, 0, dx(9, 0)},
};

bool rowHolds(const DirectXRow& row, uint64_t v) {
    if (!row.least) return true;
    if (!row.leastMajor5) return v >= row.least;
    uint64_t major = v >> 48;
    return (major == 4 && v >= row.least) || (major == 5 && v >= row.leastMajor5);
}

// The bare file name (no folder, no extension) of a path.
std::u16string bareName(std::u16string_view path) {
    size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
    // The folder is already cut off here, so a dot in a folder name cannot be taken for the start
    // of the extension.
    size_t dot = path.rfind(u'.');
    if (dot != std::u16string_view::npos) path = path.substr(0, dot);
    return std::u16string(path);
}

// The other-build flag from one top-level window: its program is ours with 520 as the product
// version's third field. The last matching window decides.
BOOL noteOtherBuild(HWND hwnd, LPARAM) {
    // TRUE keeps the enumeration going. A window that cannot be examined is passed over and leaves
    // the flag as it was.
    if (GetWindowLongW(hwnd, GWL_STYLE) == 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Reading a program name needs no more than query rights.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return TRUE;
    HMODULE module = nullptr;
    DWORD needed = 0;
    char16_t path[260] = {};
    // Room for one module handle is enough, since the first module listed for a process is its
    // executable.
    if (EnumProcessModules(process, &module, sizeof module, &needed) &&
        GetModuleFileNameExW(process, module, path, 260) &&
        lstrcmpiW(bareName(path).c_str(), u"OrvaneHubvane") == 0) {
        // Cleared before the version is read, so a matching program without readable version data
        // counts as not being the other build.
        g_otherBuild = false;
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(path, &handle);
        if (size) {
            std::vector<uint8_t> block(size);
            void* fixed = nullptr;
            UINT length = 0;
            if (GetFileVersionInfoW(path, handle, size, block.data()) &&
                VerQueryValueW(block.data(), u"\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
                const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
                g_otherBuild = (info->dwProductVersionLS >> 16) == 520;
            }
        }
    }
    CloseHandle(process);
    return TRUE;
}

// Adds the style bits to those the window already has, then gives it the loaded size of the root
// control and the middle of the screen. On a 1280 by 1024 screen an 800 by 600 skin is placed at
// 240, 212.
void centreMainWindow(HWND hwnd) {
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | 0x000B0000);
    HDC screen = GetDC(nullptr);
    int screenWidth = platform::gdi::GetDeviceCaps(screen, platform::gdi::HORZRES);
    int screenHeight = platform::gdi::GetDeviceCaps(screen, platform::gdi::VERTRES);
    ReleaseDC(nullptr, screen);
    int32_t size[2] = {0, 0};
    if (glimfold::PixObj root = AppContext::GetRootControl())
        pixcore::Pix0Inter(root, kPixGroupElement, kPixLoadedSize, 0,
                           reinterpret_cast<pixcore::PixValue>(size));
    SetWindowPos(hwnd, nullptr, (screenWidth - size[0]) / 2, (screenHeight - size[1]) / 2, size[0], size[1],
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Cuts the text to 259 characters, so the closing zero still fits the 260 of the field.
void copyField(char16_t (&field)[260], std::u16string_view text) {
    size_t n = std::min<size_t>(text.size(), 259);
    text.copy(field, n);
    field[n] = 0;
}

}  // namespace

// Leaves *version untouched on every failure, so a caller may read it only after a result of 0.
int32_t GetFileVersion64(const char16_t* path, uint64_t* version) {
    if (!path || !version) return E_INVALIDARG;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size) return E_FAIL;
    std::vector<uint8_t> block;
    // The size comes from the file being examined. Running out of memory is turned into an error
    // code, so callers have just the result to look at.
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    void* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path, handle, size, block.data()) ||
        !VerQueryValueW(block.data(), u"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return E_FAIL;
    // The fixed block lies inside the buffer, so it can be read only while block exists.
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    *version = static_cast<uint64_t>(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
    return 0;
}

// Both outputs are optional. If the system folder cannot be found or no row holds, the version is
// 0 and the text "0.0".
int32_t GetDirectXVersion(uint32_t* version, char16_t* text, int textLength) {
    uint32_t found = 0;
    char16_t system[260];
    if (GetSystemDirectoryW(system, 260)) {
        for (const DirectXRow& row : kDirectXRows) {
            std::u16string path = std::u16string(system) + u"\\" + row.file;
            uint64_t v = 0;
            // A file that is missing or has no version fails the first test and leaves the earlier
            // finding in place.
            if (GetFileVersion64(path.c_str(), &v) == 0 && rowHolds(row, v)) found = row.sets;
        }
    }
    if (version) *version = found;
    if (text && textLength > 0) {
        char buffer[32];
        // Turns the packed form back into text: 0x00080102 has the letter number 2 and becomes
        // "8.1b", while 0x00090000 has none and becomes "9.0".
        unsigned letter = found & 0xFF;
        if (letter)
            std::snprintf(buffer, sizeof buffer, "%u.%u%c", found >> 16, (found >> 8) & 0xFF,
                          static_cast<char>('a' + letter - 1));
        else
            std::snprintf(buffer, sizeof buffer, "%u.%u", found >> 16, (found >> 8) & 0xFF);
        int i = 0;
        // Keeps one place for the closing zero: a textLength of 3 turns "8.1b" into "8.".
        for (; buffer[i] && i < textLength - 1; ++i) text[i] = static_cast<char16_t>(buffer[i]);
        text[i] = 0;
    }
    return 0;
}

// Scans the system folder on the first call and answers from g_directXVersion afterwards. For
// example 7.0a, stored as 0x00070001, is too old, and 9.0 is accepted.
uint32_t CheckDirectXVersion() {
    if (g_directXVersion == kNotDetected) {
        uint32_t v = 0;
        g_directXVersion = GetDirectXVersion(&v, nullptr, 0) == 0 ? v : static_cast<uint32_t>(-1);
    }
    if (g_directXVersion == 0) return kDirectXMissing;
    // Has to come before the comparison with kDirectX8: as an unsigned number -1 is the largest
    // value and would pass as new enough.
    if (g_directXVersion == static_cast<uint32_t>(-1)) return kDirectXUnknown;
    if (g_directXVersion < kDirectX8) return kDirectXTooOld;
    return kDirectXOk;
}

void ResetDirectXVersionForTest() {
    g_directXVersion = kNotDetected;
}

// Needs the resource library loaded first, because both the window title to search for and the
// message about another user are texts from resources.
int CheckSingleInstance() {
    EnumWindows(noteOtherBuild, 0);
    // When the other build is running, the mutex is not tested and this instance goes on.
    if (g_otherBuild) return 0;
    bool haveResources = AppContext::GetResourceModule() != nullptr;
    std::u16string title = LoadResString(IDS_MAIN_TITLE);
    CInstanceMutex lock(u"Orvane Hubvane");
    int test = lock.Test();
    int end = 0;
    // This result ends the instance without a message or a window being brought up.
    if (test == -1) {
        end = 1;
    } else if (test == 2) {
        char16_t text[520] = {};
        CInstanceMutex::LoadOtherUserText(text, 520);
        // No framework or main window exists yet: the message is a plain system box.
        if (haveResources) MessageBoxW(nullptr, text, nullptr, MB_OK);
        end = 1;
    } else if (test == 1) {
        // The running instance is found by its window title, so the main window has to carry
        // exactly the IDS_MAIN_TITLE text. If none is found, this instance still ends.
        HWND other = FindWindowW(nullptr, title.c_str());
        if (other && IsWindow(other)) {
            BringWindowToTop(other);
            if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
            SetForegroundWindow(other);
            SetFocus(other);
        }
        end = 1;
    }
    lock.Release();
    return end;
}

// Returns 0 just when the window object cannot be allocated; WinMain then stops before the
// framework calls that follow.
int AppInit() {
    (void)KtrInitialize(0);  // the application goes on either way
    InitCommonControls();
    INITCOMMONCONTROLSEX icc{8, 0x3FFF};
    InitCommonControlsEx(&icc);
    auto* window = new (std::nothrow) CMainWindow();
    if (!window) return 0;
    // AppContext holds the pointer from here on, and AppUninit deletes the window through it.
    AppContext::SetMainWindow(window);
    (void)window->Create();  // not looked at
    return 1;
}

int AppUninit() {
    // The window goes first: leaving monitor mode files and mails a running log, whose mail takes its
    // subject from the resource library.
    delete AppContext::GetMainWindow();
    // Balances the LoadLibraryW in WinMain. No resource text can be loaded from this module
    // afterwards.
    if (HMODULE res = AppContext::GetResourceModule()) FreeLibrary(res);
    return KtrUninitialize();
}

// The order of the steps carries the dependencies: the resource library comes before the checks
// because their messages need its texts, and both checks come before the framework application is
// created, so a refused start has no framework to tear down.
int WinMain(HINSTANCE instance, HINSTANCE, char*, int showCommand) {
    AppContext::SetInstance(instance);
    AppContext::SetResourceModule(LoadLibraryW(u"OHubvaneRes.dll"));
    if (CheckDirectXVersion() != kDirectXOk) {
        char16_t caption[260];
        // The caption needs a buffer of its own that stays valid while the message box is open.
        copyField(caption, LoadResString(IDS_MAIN_TITLE));
        MessageBoxW(nullptr, LoadResString(IDS_NEED_DIRECTX), caption, MB_ICONERROR);
        return 0;
    }
    if (CheckSingleInstance()) return 0;

    glimfold::PixAppCreateRecord record{};
    // The record states its own size and is otherwise zeroed, so fields not set below are 0.
    record.size = sizeof record;
    record.instance = instance;
    record.showCommand = showCommand;
    copyField(record.skinFolder, u"UI");
    copyField(record.mainSkin, u"main.lui");
    copyField(record.title, LoadResString(IDS_MAIN_TITLE));
    copyField(record.frameworkName, u"GlimfoldDll");
    record.icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
    record.smallIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
    glimfold::PixApp app = glimfold::CreatePixAppW(&record);
    pixcore::Pix0RegisterClass(AlbumTableClassDescriptor(), 0);
    if (!app) return 0;

    AppContext::SetUiApp(app);
    if (HWND hwnd = AppContext::GetMainHwnd()) centreMainWindow(hwnd);
    if (!AppInit()) return 0;
    // AppUninit stands between the two framework calls, so the main window object is deleted while
    // the application object still exists. The album table class is unregistered after both.
    glimfold::PixAppInterface(app, 2, 0, 0);
    AppUninit();
    glimfold::PixAppInterface(app, 1, 0, 0);
    pixcore::Pix0UnregisterClass(kAlbumTableClass);
    return 0;
}

}  // namespace hubvane
