// Messenger detection from the registry, the launch buttons and the help texts of the communicate panel.
#include "app/albums/communicate_panel.h"

#include <cstring>
#include <new>
#include <string_view>

#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/launch.h"
#include "platform/base/utf16.h"
#include "platform/shell/shell_execute.h"
#include "platform/user/user.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
using namespace platform::win32;
namespace user = platform::user;

namespace hubvane {

namespace {

// Finds out which instant messengers are installed by reading the registry, then launches them or
// opens their web pages. One table row per messenger ties its four skin controls to its texts and
// link; the row index k travels through the whole panel. Skin events reach the free handlers,
// which turn the control's name into k and pass it to the panel object given as context. Detection
// runs afresh for button texts, help texts and launches, and leaves the program path in
// programs_[k]. Create has to run first, because it fills the binding tables and attaches the
// handlers.
struct Messenger {
    const char* button;
    const char* icon;
    const char* text;
    const char* area;
    // The setting whose text is the web address opened when the messenger is not installed.
    const SettingKey* link;
    // String resource ids of the help text; ShowHelpText picks one by the detection result.
    unsigned installedText, missingText;
};
// The row order fixes k: the cases in IsMessengerInstalled and the slots of programs_ follow it,
// so rows cannot be reordered alone. Control names are compared exactly, including the lower-case
// s in cata_skypearea.
const Messenger kTable[CCommunicatePanel::kMessengers] = {
    {"butn_AOL", "cata_AOL", "view_AOL", "cata_AOLarea", &settings::kLinkAol, 0x416, 0x428},
    {"butn_Yahoo", "cata_Yahoo", "view_Yahoo", "cata_Yahooarea", &settings::kLinkYahoo, 0x417, 0x429},
    {"butn_MSN", "cata_MSN", "view_MSN", "cata_MSNarea", &settings::kLinkMsn, 0x418, 0x42A},
    {"butn_SKYPE", "cata_Skype", "view_Skype", "cata_skypearea", &settings::kLinkSkype, 0x426, 0x42B},
    {"butn_QQ", "cata_QQ", "view_QQ", "cata_QQarea", &settings::kLinkQq, 0x427, 0x42C}};
constexpr unsigned kTextInstall = 0x419, kTextStart = 0x41A;
constexpr int kValueChars = 260;

// The member pointer selects which name column is searched, so one loop serves buttons, icons,
// texts and areas. Gives -1 for a null or unnamed control and for a name outside that column.
int messengerOf(PixObj control, const char* Messenger::*field) {
    const char* name = control ? Pix0GetName(control) : nullptr;
    if (!name) return -1;
    for (int k = 0; k < CCommunicatePanel::kMessengers; ++k)
        if (std::strcmp(kTable[k].*field, name) == 0) return k;
    return -1;
}

PixValue onButton(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* panel = reinterpret_cast<CCommunicatePanel*>(context);
    const int k = messengerOf(control, &Messenger::button);
    return panel && k >= 0 ? panel->OnButton(k, control, event) : 0;
}

// Icon and text share this handler, so the icon column is tried first and the text column only
// when that gives -1.
PixValue onItem(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* panel = reinterpret_cast<CCommunicatePanel*>(context);
    int k = messengerOf(control, &Messenger::icon);
    if (k < 0) k = messengerOf(control, &Messenger::text);
    return panel && k >= 0 ? panel->OnItemHover(k, event) : 0;
}

PixValue onArea(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* panel = reinterpret_cast<CCommunicatePanel*>(context);
    const int k = messengerOf(control, &Messenger::area);
    return panel && k >= 0 ? panel->OnAreaHover(k, event) : 0;
}

// Four controls for each of five messengers make 20 bindings; the arrays have one more slot for
// the null entry that ends them.
constexpr int kBindings = CCommunicatePanel::kMessengers * 4;
SkinEventBinding g_bind[kBindings + 1];
SkinEventBinding g_unbind[kBindings + 1];

// Both tables list the same names in the same order, g_unbind with null handlers. Here i runs from
// 0 to 20, and slot 20 takes the terminator.
void fillTables() {
    int i = 0;
    for (const Messenger& m : kTable) {
        for (auto [name, handler] : {std::pair{m.button, &onButton}, std::pair{m.icon, &onItem},
                                     std::pair{m.text, &onItem}, std::pair{m.area, &onArea}}) {
            g_bind[i] = {name, handler, 0};
            g_unbind[i] = {name, nullptr, 0};
            ++i;
        }
    }
    g_bind[i] = g_unbind[i] = {nullptr, nullptr, 0};
}

// A text value of at most 260 characters; false when the key or value cannot be read as text.
bool readValue(HKEY root, const char16_t* path, const char16_t* value, std::u16string& out) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The zeroed buffer has one slot more than the size passed to the query, so the text ends in a
    // null even if the stored value fills all 260 characters without one.
    char16_t buffer[kValueChars + 1] = {};
    DWORD type = 0, size = kValueChars * sizeof(char16_t);
    LSTATUS rc = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    out.assign(buffer, platform::base::u16len(buffer, kValueChars));
    return true;
}

// A location that can be read sets the program to its path when that is a readable file, else to "".
bool tryLocation(std::u16string& program, HKEY root, const char16_t* path, const char16_t* value,
                 std::u16string_view append = {}) {
    std::u16string text;
    // An unreadable value leaves program as it was, so a path from an earlier attempt can remain;
    // programs_[k] counts only after a true result.
    if (!readValue(root, path, value, text)) return false;
    if (!append.empty()) {
        // The value names a folder here, so a separator is settled before the file name is
        // appended.
        CheckTrailingBackslashStr(text, 1);
        text += append;
    }
    program = IsReadableFile(text.c_str()) ? text : std::u16string();
    return !program.empty();
}

// Changes ASCII letters only, which is enough for the fixed shortcut name it is compared with.
std::u16string lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

PixObj find(PixObj root, const char* name) {
    return FindSkinControl(root, name);
}

// The control writes through the pointer passed as an integer; p starts at zero, so a call that
// writes nothing yields (0, 0).
POINT positionOf(PixObj c) {
    POINT p{};
    Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(&p));
    return p;
}

std::pair<int, int> sizeOf(PixObj c) {
    int32_t s[2] = {0, 0};
    Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(s));
    return {s[0], s[1]};
}

}  // namespace

bool CCommunicatePanel::Create() {
    if (!CSkinControl::Create()) return false;
    // The tables are empty until filled, so this must come before Bind. The panel's own address
    // goes along as the context that the handlers cast back.
    fillTables();
    binding_.Bind(control_, g_bind, g_unbind, kBindings, reinterpret_cast<PixValue>(this));
    ShowHelpText(-1, false);
    UpdateMessengerButtons();
    return true;
}

void CCommunicatePanel::UpdateMessengerButtons() {
    for (int k = 0; k < kMessengers; ++k)
        if (PixObj button = find(control_, kTable[k].button))
            Pix0Inter(button, kPixGroupText, kTextSet, 0,
                      reinterpret_cast<PixValue>(
                          LoadResString(IsMessengerInstalled(k) ? kTextStart : kTextInstall)));
}

// Tries the known locations of messenger k in a fixed order and stops at the first readable file.
// A k outside 0-4 is reported as not installed.
bool CCommunicatePanel::IsMessengerInstalled(int k) {
    switch (k) {
        case 0: {
            HKEY key;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\America Online\\Products\\AIM\\1.0\\Shortcuts",
                              0, KEY_READ, &key) == ERROR_SUCCESS) {
                bool found = false;
                // The shortcut's path is the name of a registry value, not its data, so names are
                // enumerated until one fits or the enumeration fails.
                for (DWORD i = 0; !found; ++i) {
                    char16_t name[kValueChars + 1] = {};
                    DWORD length = kValueChars;
                    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                        ERROR_SUCCESS)
                        break;
                    std::u16string n(name, platform::base::u16len(name, kValueChars));
                    // The match ignores case, but the file test and the stored path use the name
                    // as written in the registry.
                    if (lower(n).find(u"aim triton.lnk") != std::u16string::npos &&
                        IsReadableFile(n.c_str())) {
                        programs_[0] = n;
                        found = true;
                    }
                }
                RegCloseKey(key);
                if (found) return true;
            }
            std::u16string path;
            if (readValue(HKEY_LOCAL_MACHINE, u"Software\\America Online\\Products\\AIM\\1.0", u"Installpath",
                          path)) {
                // Cuts the path at its first "AOL\" and adds the launcher's path: "C:\Program
                // Files\AOL\AIM\" is cut at index 17 and gives "C:\Program
                // Files\AOL\Launch\aollaunch.exe".
                const size_t cut = path.find(u"AOL\\");
                if (cut != std::u16string::npos) path.resize(cut);
                programs_[0] = path + u"AOL\\Launch\\aollaunch.exe";
                aolArguments_ = ReadSettingText(settings::kAolTritonArguments);
                if (IsReadableFile(programs_[0].c_str())) return true;
            }
            if (tryLocation(programs_[0], HKEY_LOCAL_MACHINE, u"Software\\AOL\\AIM\\6", u"Island",
                            u"aim6.exe")) {
                aolArguments_ = ReadSettingText(settings::kAolAim6Arguments);
                return true;
            }
            return tryLocation(
                programs_[0], HKEY_CURRENT_USER,
                u"Software\\America Online\\AOL Instant Messenger (TM)\\CurrentVersion\\AppPath", nullptr);
        }
        case 1:
            return tryLocation(programs_[1], HKEY_CLASSES_ROOT,
                               u"TypeLib\\{E5D12C41-7B4F-11D3-B5C9-0050045C3C96}\\1.0\\0\\win32", nullptr);
        case 2:
            // The second key is read only when the first gives no readable file, so msnmsgr.exe
            // wins if both exist.
            return tryLocation(programs_[2], HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\MSNMessenger",
                               u"InstallationDirectory", u"msnmsgr.exe") ||
                   tryLocation(programs_[2], HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\MessengerService",
                               u"InstallationDirectory", u"msmsgs.exe");
        case 3:
            return tryLocation(programs_[3], HKEY_LOCAL_MACHINE, u"Software\\Skype\\Phone", u"SkypePath");
        case 4:
            return tryLocation(programs_[4], HKEY_LOCAL_MACHINE, u"Software\\Tencent\\PlatForm_Type_List\\1",
                               u"TypePath");
        default:
            return false;
    }
}

void CCommunicatePanel::Launch(int k) {
    HCURSOR old = user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    // Detection is repeated at the click, so programs_[k] is current even if a messenger came or
    // went since the button text was set.
    if (IsMessengerInstalled(k)) {
        // Messenger 0 may resolve to a .lnk shortcut, which the shell can open and a plain process
        // start cannot; it also takes arguments.
        if (k == 0)
            platform::shell::ShellExecuteW(nullptr, u"open", programs_[0].c_str(), aolArguments_.c_str(),
                                           nullptr, 5 /* SW_SHOW */);
        else
            RunProcessAndWait(programs_[k].c_str(), nullptr, 0);
    } else {
        // Indexes the table without a check, so k must be 0-4; onButton ensures this by dropping
        // -1.
        OpenUrlInBrowser(ReadSettingText(*kTable[k].link).c_str());
    }
    (void)old;
    user::SetCursor(user::LoadCursorW(nullptr, user::IDC_ARROW));
}

PixValue CCommunicatePanel::OnButton(int k, PixObj control, PixValue event) {
    // A click only sets the marker. The launch waits for kEventBeforeAction, which clears the
    // marker before starting anything.
    if (event == kEventClicked) {
        Pix0Inter(control, kPixGroupMarker, kMarkerSet, 3, 0);
    } else if (event == kEventBeforeAction) {
        Pix0Inter(control, kPixGroupMarker, kMarkerClear, 0, 0);
        Launch(k);
    } else if (event == kEventMouseEnter) {
        ShowHelpText(k, true);
    } else if (event == kEventMouseLeave && IsPointerOutside(k)) {
        ShowHelpText(k, false);
    }
    return 0;
}

PixValue CCommunicatePanel::OnItemHover(int k, PixValue event) {
    if (event == kEventMouseEnter) ShowHelpText(k, true);
    // Leaving the icon or text for another spot in the same area keeps the help text up; it is
    // hidden only once the pointer is outside the area.
    if (event == kEventMouseLeave && IsPointerOutside(k)) ShowHelpText(k, false);
    return 0;
}

PixValue CCommunicatePanel::OnAreaHover(int k, PixValue event) {
    if (event == kEventMouseEnter) ShowHelpText(k, true);
    if (event == kEventMouseLeave) ShowHelpText(k, false);
    return 0;
}

bool CCommunicatePanel::IsPointerOutside(int k) const {
    PixObj area = k >= 0 && k < kMessengers ? find(control_, kTable[k].area) : nullptr;
    if (!area) return false;
    POINT cursor{};
    user::GetCursorPos(&cursor);
    user::ScreenToClient(AppContext::GetMainHwnd(), &cursor);
    const POINT at = positionOf(area);
    const auto [w, h] = sizeOf(area);
    // PtInRect leaves out the right and bottom edges: an area at x 100 with width 80 holds 100 to
    // 179, and 180 is outside.
    const RECT r{at.x, at.y, at.x + w, at.y + h};
    return !user::PtInRect(&r, cursor);
}

void CCommunicatePanel::ShowHelpText(int k, bool show) {
    PixObj help = find(control_, "view_HelpText");
    if (!help) return;
    // The text is hidden first in every case, so a changed text and new margins are set while it
    // is invisible.
    Pix0Inter(help, kPixGroupElement, kPixShow, 0, 0);
    if (!show || k < 0 || k >= kMessengers) return;
    const unsigned text = IsMessengerInstalled(k) ? kTable[k].installedText : kTable[k].missingText;
    PixObj yahoo = find(control_, "view_Yahoo"), aol = find(control_, "cata_AOL"),
           box = find(control_, "cata_HelpText");
    if (yahoo && aol && box) {
        const POINT panel = positionOf(control_);
        // The margins make the box run from the left edge of view_Yahoo to the right edge of
        // cata_AOL. With the panel at x 10 and 600 wide, view_Yahoo at 60, and cata_AOL at 400 and
        // 100 wide, left is 50 and right is 600 - 390 - 100 = 110.
        const int left = positionOf(yahoo).x - panel.x;
        const int right = sizeOf(control_).first - (positionOf(aol).x - panel.x) - sizeOf(aol).first;
        int32_t current[4] = {0, 0, 0, 0};
        Pix0Inter(box, kPixGroupMargins, kMarginsGet, 0, reinterpret_cast<PixValue>(current));
        // Margins are written only when they differ from the current ones.
        if (current[0] != left || current[1] != 0 || current[2] != right || current[3] != 0) {
            int32_t insets[4] = {left, 0, right, 0};
            Pix0Inter(box, kPixGroupMargins, kMarginsSet, 0, reinterpret_cast<PixValue>(insets));
        }
    }
    Pix0Inter(help, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(LoadResString(text)));
    Pix0Inter(help, kPixGroupElement, kPixShow, 1, 0);
}

namespace {
// Gives null instead of throwing when memory runs out. The new panel has no bound controls until
// its Create runs.
CSkinControl* makeCommunicatePanel() {
    return new (std::nothrow) CCommunicatePanel;
}
}  // namespace

void RegisterCommunicatePanel() {
    SetModePanelFactory(1, makeCommunicatePanel);
}

}  // namespace hubvane
