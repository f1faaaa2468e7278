// The control-to-page tables of context help, walked in byte order of the control names.
#include "app/shell/main_window/context_help.h"

#include <map>
#include <vector>

#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;

namespace hubvane {

namespace {

using HelpTopicTable = std::map<std::string, std::u16string>;
// Finds the help page for a screen point and opens the help file there. The first request fills
// five name-to-page tables. A request then converts the point to client coordinates, tries the
// general table and after it the table of the current mode, and takes the page of the first shown
// control that contains the point. The tables are sorted maps, so names are tried in byte order
// and not in the order written below. Without a match the help file opens with no page given.
struct Row {
    const char* control;
    const char16_t* page;
};

constexpr Row kGeneral[] = {
    {"menu", u"html/help1gc5.htm"},           {"butn_ocuvo", u"html/help9a3l.htm"},
    {"chck_SoftEject", u"html/help5w32.htm"}, {"cata_PreviewCamera", u"html/help41mf.htm"},
    {"butn_PC", u"html/help50ku.htm"},        {"butn_Delete", u"html/help192m.htm"}};
// Byte order puts the small controls before the areas around them: butn_, cata_ and chck_ names
// are tried before ocat_split, pc and webcam. A point on butn_Rotate therefore gets its own page
// even when pc contains it too.
constexpr Row kCapture[] = {{"rado_Capture", u"html/help8kv0.htm"},
                            {"pc", u"html/help8kv0.htm"},
                            {"webcam", u"html/help8kv0.htm"},
                            {"ocat_split", u"html/help8kv0.htm"},
                            {"butn_SlideShow", u"html/help8z3i.htm"},
                            {"butn_Rotate", u"html/help754e.htm"},
                            {"butn_Email", u"html/help9t4e.htm"},
                            {"butn_Print", u"html/help2ii6.htm"},
                            {"butn_NewFolder", u"html/help5p66.htm"},
                            {"cata_MyCaptions", u"html/help5p66.htm"},
                            {"cata_Thumbs", u"html/help45pv.htm"},
                            {"butn_fullscreen", u"html/help1cby.htm"},
                            {"butn_image", u"html/help4e1x.htm"},
                            {"chck_video", u"html/help3j1r.htm"},
                            {"butn_webcamsetting", u"html/help3v03.htm"},
                            {"butn_Resolution", u"html/help1h9q.htm"},
                            {"chck_DigitalZoom", u"html/help76b2.htm"},
                            {"chck_Logo", u"html/help6yb3.htm"}};
constexpr Row kCommunicate[] = {{"rado_communicate", u"html/help1e3m.htm"}, {"pc", u"html/help1e3m.htm"}};
constexpr Row kMonitor[] = {
    {"rado_Monitor", u"html/help49lu.htm"},     {"pc", u"html/help49lu.htm"},
    {"webcam", u"html/help49lu.htm"},           {"ocat_split", u"html/help49lu.htm"},
    {"butn_fullscreen2", u"html/help1cby.htm"}, {"butn_webcamsetting2", u"html/help3v03.htm"},
    {"butn_Resolution1", u"html/help1h9q.htm"}, {"chck_DigitalZoom2", u"html/help76b2.htm"},
    {"chck_Logo1", u"html/help6yb3.htm"},       {"butn_MonitorSetting", u"html/help90hf.htm"},
    {"chck_monitor", u"html/help59pj.htm"},     {"view_Movement", u"html/help7ugk.htm"},
    {"ocat_11", u"html/help7ugk.htm"}};
constexpr Row kBroadcast[] = {{"rado_broadcast", u"html/help7ugk.htm"}, {"pc", u"html/help7ugk.htm"}};

// general, capture, communicate, monitor, broadcast: filled on the first help request.
HelpTopicTable g_tables[5];

template <size_t N>
void fill(HelpTopicTable& table, const Row (&rows)[N]) {
    // A filled table is left alone, so later requests do not build it again.
    if (table.size() >= 1) return;
    for (const Row& r : rows) table.emplace(r.control, r.page);
}

PixObj findUnder(PixObj root, const std::string& name) {
    return root ? reinterpret_cast<PixObj>(Pix0Inter(root, kPixGroupContainer, kContainerFind, 1,
                                                     reinterpret_cast<PixValue>(name.c_str())))
                : nullptr;
}

// Shown: the control and every control above it visible (a hidden mode panel hides its buttons).
bool isVisible(PixObj control) {
    if (!control) return false;
    // The walk ends at a control without a parent; one hidden link on the way up makes the control
    // count as hidden.
    for (PixObj c = control; c;
         c = reinterpret_cast<PixObj>(Pix0Inter(c, kPixGroupElement, kPixGetParent, 0, 0)))
        if (!Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0)) return false;
    return true;
}

// The mode panels repeat some names (each album panel has its butn_Delete and butn_PC): the first shown
// control of the name, else the first of the name.
PixObj findShownUnder(PixObj root, const std::string& name) {
    PixObj first = findUnder(root, name);
    // The plain find is enough when its hit is shown or the name does not exist. The tree walk
    // below is needed only for a hidden hit, which may stand in front of a shown control of the
    // same name in another panel.
    if (!first || isVisible(first)) return first;
    std::vector<PixObj> stack{root};
    while (!stack.empty()) {
        PixObj o = stack.back();
        stack.pop_back();
        if (!Pix0Inter(o, kPixGroupElement, kPixIsVisible, 0, 0)) continue;  // nothing shown below it
        const auto n = static_cast<int>(Pix0Inter(o, kPixGroupContainer, kContainerChildCount, 0, 0));
        // Children are pushed from last to first, so the first child is popped next and its
        // subtree is searched before those of its siblings.
        for (int i = n - 1; i >= 0; --i) {
            auto child = reinterpret_cast<PixObj>(Pix0Inter(o, kPixGroupContainer, kContainerChild, i, 0));
            if (!child) continue;
            const char* childName = Pix0GetName(child);
            if (childName && name == childName && isVisible(child)) return child;
            stack.push_back(child);
        }
    }
    // No shown control has the name: the hidden first hit is returned, so a caller still has to
    // test visibility.
    return first;
}

using HtmlHelpProc = HWND (*)(HWND, LPCWSTR, UINT, DWORD_PTR);
constexpr UINT kDisplayTopic = 0;

}  // namespace

const std::u16string& GetHelpFilePath() {
    static const std::u16string path = [] {
        std::u16string p = GetAppFolder();
        CheckTrailingBackslashStr(p, 1);
        return p + u"help.chm";
    }();
    return path;
}

bool IsPointInControl(PixObj control, int x, int y) {
    if (!isVisible(control)) return false;
    POINT at{};
    int32_t size[2] = {0, 0};
    Pix0Inter(control, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(&at));
    Pix0Inter(control, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    // PtInRect leaves out the right and bottom edges: a control at x 0 with width 10 holds x 0 to
    // 9.
    const RECT r{at.x, at.y, at.x + size[0], at.y + size[1]};
    return user::PtInRect(&r, POINT{x, y});
}

void OpenHelpTopic(const char16_t* page) {
    // Loaded on first use and kept.
    static HtmlHelpProc htmlHelp = [] {
        // The initialiser runs once, so a failed load is remembered as well: htmlHelp stays null
        // and later calls do nothing.
        HMODULE module = platform::win32::LoadLibraryW(u"hhctrl.ocx");
        // A value below 65536 in the name argument makes GetProcAddress look up an export by
        // ordinal, here 15, instead of by name.
        return module ? reinterpret_cast<HtmlHelpProc>(
                            platform::win32::GetProcAddress(module, reinterpret_cast<LPCSTR>(uintptr_t{15})))
                      : nullptr;
    }();
    if (htmlHelp)
        htmlHelp(user::GetDesktopWindow(), GetHelpFilePath().c_str(), kDisplayTopic,
                 reinterpret_cast<DWORD_PTR>(page));
}

int ShowContextHelp(int x, int y) {
    fill(g_tables[0], kGeneral);
    fill(g_tables[1], kCapture);
    fill(g_tables[2], kCommunicate);
    fill(g_tables[3], kMonitor);
    fill(g_tables[4], kBroadcast);
    const PixValue windowInterface = AppContext::GetWindowInterface();
    if (!windowInterface) return 0;
    HWND hwnd = reinterpret_cast<HWND>(PixWinInterface(windowInterface, 2));
    if (!hwnd) return 0;
    RECT frame{};
    user::GetWindowRect(hwnd, &frame);
    if (!user::PtInRect(&frame, POINT{x, y})) return 1;
    POINT p{x, y};
    // The window rectangle above is in screen coordinates, but control positions are in client
    // coordinates, so the point is converted between the two tests.
    user::ScreenToClient(hwnd, &p);
    PixObj root = reinterpret_cast<PixObj>(PixWinInterface(windowInterface, 3));
    if (!root) return 0;
    CMainWindow* window = AppContext::GetMainWindow();
    if (!window) return 0;
    const int mode = window->GetCurrentMode();
    // Table 0 is the general one, so each mode sits one place higher: mode 2 uses g_tables[3], the
    // monitor table. A mode outside 0 to 3, such as -1, falls back to the capture table.
    const HelpTopicTable& modeTable = g_tables[mode >= 0 && mode <= 3 ? mode + 1 : 1];
    const std::u16string* page = nullptr;
    const HelpTopicTable* tables[] = {&g_tables[0], &modeTable};
    for (const HelpTopicTable* table : tables) {
        for (const auto& [name, topic] : *table) {
            PixObj control = findShownUnder(root, name);
            if (!isVisible(control)) continue;
            if (IsPointInControl(control, p.x, p.y)) {
                page = &topic;
                break;
            }
            // An open menu takes the request wherever the point lies in the window. "menu" is the
            // last general name in byte order, so the other controls of that table have had their
            // chance before this test.
            if (name == "menu") {
                PixObj menu = findUnder(AppContext::GetRootControl(), "menu");
                if (!menu) return 0;
                if (Pix0Inter(menu, kPixGroupMenu, kMenuIsOpen, 0, 0)) {
                    page = &topic;
                    break;
                }
            }
        }
        // A hit in the general table ends the search, so the mode table cannot override it.
        if (page) break;
    }
    OpenHelpTopic(page ? page->c_str() : nullptr);
    return 1;
}

}  // namespace hubvane
